#pragma once
// UsageStatsResponse: the reply of "/posts/desktop/usage". The one member
// used, "lifetime_words_used", is a required integer.

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace quill {

struct UsageStatsResponse {
  std::int64_t lifetimeWordsUsed = 0;

  bool operator==(const UsageStatsResponse&) const = default;

  // Fails (code "json.decode") when the member is missing or not an integer.
  static base::Result<UsageStatsResponse> fromJson(std::string_view json);
};

}  // namespace quill
