#pragma once
// HistoryItem: one entry of the local history (a dictation result or a saved
// meeting), and its stored JSON form.
//
// Stored form: one JSON array, newest first, in the platform's default coding:
// "id" as an upper-case hyphenated UUID, "createdAt" as seconds (with
// fraction) since 2001-01-01 00:00:00 UTC, absent optionals left out. A null
// reads as absent; unknown keys are ignored; a missing required key, a wrong
// type, an unknown "kind" or a number beyond what its field holds (a date
// out of the time point's range, a duration above the signed 64-bit range)
// makes the whole document unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/uuid.h"

namespace quill {

struct HistoryItem {
  enum class Kind { dictation, meeting };

  base::Uuid id;
  std::string text;
  // The raw mode name of a dictation ("dictation", …, "ultra"), or "meeting".
  std::string mode;
  base::SystemTime createdAt;
  Kind kind = Kind::dictation;
  std::optional<std::string> postId;
  std::optional<std::int64_t> durationSeconds;
  // The meeting summary, one point per element; the only field that changes.
  std::optional<std::vector<std::string>> summary;

  bool operator==(const HistoryItem&) const = default;

  // "45s", "12m 05s", "1h 05m"; nullopt without a duration.
  std::optional<std::string> formattedDuration() const;
};

// Seconds between 1970-01-01 and 2001-01-01, the reference date of stored dates.
inline constexpr std::int64_t kReferenceDateOffset = 978307200;

// Compact JSON; nullopt when a text cannot be encoded (not UTF-8).
std::optional<std::string> encodeHistory(const std::vector<HistoryItem>& items);
base::Result<std::vector<HistoryItem>> decodeHistory(std::string_view json);

}  // namespace quill
