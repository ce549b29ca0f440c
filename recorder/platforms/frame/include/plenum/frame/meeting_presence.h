#pragma once
// MeetingPresence: which meeting a detector has found, and telling the host.
// It holds the detected meeting and a bounded list of the meetings detected
// recently (the ids the host may still name in startRecording), sends
// "meeting-detected", "meeting-updated" and "meeting-closed", and gives the
// verdict of each poll pass:
//
//   - a pass that finds no windows, after a pass that found none either,
//     closes the meeting unless another signal (a title on screen, the
//     microphone) shows the platform open;
//   - a pass that finds windows, or follows one that did, detects a meeting
//     when the platform is open and none is detected;
//   - otherwise the meeting stays.
//
// So a meeting is detected only with windows seen, and another signal can
// keep it open but never detect it alone.
//
// Not thread-safe: it lives on its detector's strand. The event sink must
// outlive it.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plenum/core/meeting.h"

namespace plenum {

class EventSink;

class MeetingPresence {
 public:
  // How many detected meetings are remembered for startRecording.
  static constexpr std::size_t kRecentMeetings = 16;

  enum class Verdict { keep, detect, close };

  MeetingPresence(EventSink& events, std::string platform);

  // A new meeting from `fields` with a fresh upper-case UUID as its id and
  // this detector's platform; it becomes the detected meeting and the newest
  // recent one. Sends "meeting-detected" when `announce`.
  std::shared_ptr<Meeting> detect(MeetingFields fields, bool announce = true);
  // Appends the ids the detected meeting lacks, in order, and sends
  // "meeting-updated" when it appended any. Ids are never removed.
  bool addWindowIds(const std::vector<std::string>& windowIds);
  // Replaces the detected meeting's ids when they differ (same ids in the
  // same order) and then sends "meeting-updated".
  bool replaceWindowIds(const std::vector<std::string>& windowIds);
  // Changes the detected meeting and sends "meeting-updated"; false (and
  // nothing sent) without a detected meeting.
  bool update(const std::function<void(MeetingFields&)>& change);
  // Sends "meeting-closed" for the detected meeting, if any, and forgets it.
  void close();
  // Forgets the detected meeting without telling the host.
  void forget();

  // The verdict of a pass that found windows (`windowsNow`) or not, given
  // whether any signal shows the platform open; remembers `windowsNow` for
  // the next pass.
  Verdict verdict(bool windowsNow, bool open);

  const std::shared_ptr<Meeting>& detected() const { return detected_; }
  // A recent meeting by id; null when it is not (or no longer) remembered.
  std::shared_ptr<Meeting> recent(std::string_view meetingId) const;
  std::vector<std::string> recentIds() const;
  // "[<debug description>], [...]", oldest first, for log lines.
  std::string describeRecent() const;

 private:
  EventSink& events_;
  const std::string platform_;
  std::shared_ptr<Meeting> detected_;
  std::deque<std::shared_ptr<Meeting>> recent_;
  bool windowsBefore_ = false;
};

}  // namespace plenum
