#pragma once
// PostSummary: what the history reads of a post: its "summary", a list of
// strings, one point each. Other keys are ignored; a missing or null
// "summary" is absent; one of another type makes the reply undecodable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_request.h"
#include "base/result.h"

namespace quill {

struct PostSummary {
  std::optional<std::vector<std::string>> summary;
  bool operator==(const PostSummary&) const = default;

  static base::Result<PostSummary> fromJson(std::string_view json);
  // GET "/posts/<id>" with the bearer token and a 60 s time-out.
  static base::HttpRequest request(const std::string& apiBaseURL, std::string_view postId,
                                   const std::string& accessToken);
};

}  // namespace quill
