#pragma once
// SavedMeeting: what the meeting recording client hands over once a meeting
// has been saved on the product server. A regular value type.

#include <cstdint>
#include <string>

namespace quill {

struct SavedMeeting {
  // The id the product server gave the meeting.
  std::string postId;
  std::string title;
  std::string platform;
  std::int64_t durationSeconds = 0;
  std::int64_t wordCount = 0;
  bool operator==(const SavedMeeting&) const = default;
};

}  // namespace quill
