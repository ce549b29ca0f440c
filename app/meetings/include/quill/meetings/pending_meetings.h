#pragma once
// PendingMeetings: finished meetings whose save on the product server
// failed, kept on disk until a later save succeeds, so that no transcript
// is lost. One file per meeting (mode 0600) in a private folder (0700):
// the body to post again, what the history shows once it is saved, and the
// account it belongs to (a meeting is only ever sent for that account).
// Not thread-safe; the meeting state machine uses it on the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "quill/meetings/create_meeting_payload.h"
#include "quill/meetings/saved_meeting.h"

namespace quill {

class PendingMeetings {
 public:
  struct Entry {
    // The file's name; given by keep().
    std::string name;
    // The signed-in account when the meeting was recorded; none when unknown.
    std::optional<std::string> accountId;
    CreateMeetingPayload payload;
    // Its postId is empty until the save succeeds.
    SavedMeeting meeting;
    bool operator==(const Entry&) const = default;
  };

  // The extension of a kept meeting's file.
  static constexpr std::string_view kExtension = ".json";
  // A larger file is not one of ours and is left alone.
  static constexpr std::uint64_t kMaxFileBytes = 64 * 1024 * 1024;

  explicit PendingMeetings(std::filesystem::path folder);

  // Writes a new file for the entry, named after `now` so that older
  // meetings load first, and returns its name.
  base::Result<std::string> keep(const Entry& entry, base::SystemTime now);
  // Writes the entry under `name` (one of newName()'s), replacing a file of
  // that name; returns the name.
  base::Result<std::string> keepAs(const Entry& entry, const std::string& name);
  // Whether a meeting is kept under `name`.
  bool holds(const std::string& name) const;
  // A name no other meeting has, after `at` so that older meetings load
  // first.
  static std::string newName(base::SystemTime at);
  // Makes the folder, private to the user (0700), when it is missing.
  base::Status makeFolder() const;
  // Every readable entry, oldest first; files that cannot be read are left
  // where they are and skipped.
  std::vector<Entry> load() const;
  // Forgets the entry once its save succeeded.
  base::Status remove(const std::string& name);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace quill
