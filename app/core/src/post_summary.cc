#include "quill/core/post_summary.h"

#include "base/json.h"
#include "json_fields.h"
#include "quill/core/quill_records.h"

namespace quill {

base::Result<PostSummary> PostSummary::fromJson(std::string_view json) {
  auto parsed = base::json::parseObject(json);
  if (!parsed.ok()) return base::failure(parsed.error());
  auto summary = fields::optionalStrings(*parsed, "summary");
  if (!summary.ok()) return base::failure(summary.error());
  return PostSummary{std::move(summary.value())};
}

base::HttpRequest PostSummary::request(const std::string& apiBaseURL, std::string_view postId,
                                       const std::string& accessToken) {
  base::HttpRequest request = base::HttpRequest::get(apiBaseURL + postPath(postId));
  request.timeout = std::chrono::seconds(60);
  request.headers.set("Authorization", "Bearer " + accessToken);
  return request;
}

}  // namespace quill
