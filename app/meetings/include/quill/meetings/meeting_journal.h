#pragma once
// MeetingJournal: the transcript of the recording under way, written to disk
// as it grows, so that an end of the application that runs none of its code
// (a crash, SIGKILL, the X server gone) loses only the words not yet heard.
//
// One file per recording in the kept meetings' folder, named as the kept
// meeting it becomes with ".journal" in place of ".json" (mode 0600, created
// exclusively, in the folder PendingMeetings keeps private). Its first line
// tells the recording (its window, start, recording id and account); each
// utterance then adds one line, appended with a single write() and no fsync
// (what a process wrote stays with the system when the process dies), so
// the cost of an utterance does not grow with the meeting. Tokens are never
// written. The writer holds a lock (flock) on its file as long as it is
// open: recover() takes only journals whose writer has gone.
//
// The journal ends one of two ways. Its owner keeps the finished meeting
// (PendingMeetings::keepAs(entry, keptName())) and then discards the
// journal; or the application ends first, and the next recover() does the
// same from the file. A journal whose kept meeting already exists (the end
// came between the two) is only removed, so a transcript is kept, and so
// sent, once.
//
// Not thread-safe; the meeting state machine uses it on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/safe_file.h"
#include "quill/meetings/meeting_transcript.h"
#include "quill/meetings/pending_meetings.h"
#include "quill/meetings/plenum_window.h"

namespace quill {

class MeetingJournal {
 public:
  // What the first line tells.
  struct Recording {
    PlenumWindow window;
    base::SystemTime startedAt;
    std::optional<std::string> recordingId;
    std::optional<std::string> accountId;
    bool operator==(const Recording&) const = default;
  };
  // A journal as read back.
  struct Contents {
    Recording recording;
    MeetingTranscript transcript;
    // When its last utterance was written (the start when there is none).
    base::SystemTime lastWrite;
  };

  static constexpr std::string_view kExtension = ".journal";

  // Creates the journal of a recording that starts, in the kept meetings'
  // folder, and writes its first line.
  static base::Result<std::unique_ptr<MeetingJournal>> start(const PendingMeetings& pending,
                                                             const Recording& recording);
  // Closes the file, which stays (see discard()).
  ~MeetingJournal();
  MeetingJournal(const MeetingJournal&) = delete;
  MeetingJournal& operator=(const MeetingJournal&) = delete;

  // Adds an utterance of `transcript` (by its index) as heard at `at`. After
  // a failed write the file is cut back to its last whole line.
  base::Status append(const MeetingTranscript& transcript, std::size_t utterance, base::SystemTime at);
  // The kept meeting's name for this recording.
  const std::string& keptName() const { return keptName_; }
  // Removes the file once the meeting is kept (or has nothing to keep).
  base::Status discard();

  // Reads a journal's text. A last line without its line break (cut short by
  // the end) and lines that cannot be read are left out; nothing when the
  // first line does not tell the recording.
  static std::optional<Contents> parse(std::string_view text);

  // Turns every journal that no writer holds into a kept meeting of its own
  // account (PendingMeetings::load() then finds it), and removes it; one
  // without any utterance is only removed. A journal that cannot be read is
  // left where it is. Returns what failed, one line each.
  static std::vector<std::string> recover(PendingMeetings& pending);

 private:
  MeetingJournal(base::File file, std::string keptName, std::uint64_t size);

  base::File file_;
  std::string keptName_;
  // The bytes of whole lines written so far.
  std::uint64_t size_ = 0;
};

}  // namespace quill
