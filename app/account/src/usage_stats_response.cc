#include "quill/account/usage_stats_response.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace quill {

base::Result<UsageStatsResponse> UsageStatsResponse::fromJson(std::string_view text) {
  auto parsed = base::json::parseObject(text);
  if (!parsed.ok()) return base::failure(parsed.error());
  auto words = base::json::getInt(parsed.value(), "lifetime_words_used");
  if (!words) return base::failure("json.decode", "\"lifetime_words_used\" is missing or not an integer");
  return UsageStatsResponse{*words};
}

}  // namespace quill
