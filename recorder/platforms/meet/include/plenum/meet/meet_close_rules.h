#pragma once
// When the Chromium Meet detector closes the meeting it detected, given a
// poll pass whose decision did not confirm it:
//
//   - the browser shows the after-call screen for the meeting's code: close
//     at once;
//   - an undecided IndexedDB read neither counts nor closes;
//   - any other suppression counts; from the third pass in a row the meeting
//     closes, unless the session files rotated away from its address while
//     the store still shows it, a visible Meet window with call controls
//     shows it on (no Meet address in the open tabs), or the microphone is in
//     use (the address missing from the open tabs). The rotation and the
//     microphone hold a close back for a bounded time each (BoundedHold).
//
// Pure apart from the signals asked, each only where the rule needs it.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "plenum/meet/google_meet_indexeddb_scan_result.h"
#include "plenum/meet/meet_window_resolver.h"
#include "plenum/readers/chrome_session_snapshot.h"

namespace plenum {

inline constexpr std::int64_t kMeetNilPollThreshold = 3;

struct MeetCloseSignals {
  std::function<std::vector<std::string>()> afterCallUrls;
  std::function<bool()> sessionRotationVeto;
  std::function<bool()> visibleActiveWindow;
  std::function<bool()> microphoneHolds;
};

struct MeetCloseVerdict {
  enum class Action { keep, close, closeAtOnce };
  Action action = Action::keep;
  std::int64_t nilPolls = 0;
  // Info lines, in order.
  std::vector<std::string> lines;
};

// The verdict for a detected meeting at `meetingUrl` after `nilPolls`
// unconfirming passes, on a pass suppressed for `reason`.
MeetCloseVerdict decideMeetClose(MeetWindowResolver::SuppressReason reason, std::int64_t nilPolls,
                                 const std::optional<std::string>& meetingUrl, const MeetCloseSignals& signals);

// Whether the session files no longer show the detected meeting's address
// (they failed to read, or none of the files it was last seen in is read
// now) while the IndexedDB store still registers it.
bool sessionFilesRotatedAway(const std::string& detectedUrl, const ChromeSessionSnapshot& snapshot,
                             const std::set<std::string>& rememberedPaths, const GoogleMeetIndexedDBScanResult& scan);

// A signal that may hold a close back for at most `cap` from the first time
// it held, until reset() (a pass confirmed the meeting, or it closed). Lives
// on the detector's strand.
class BoundedHold {
 public:
  explicit BoundedHold(base::Duration cap) : cap_(cap) {}
  // Starts the clock on the first call; true while less than the cap passed.
  bool holds(base::MonotonicTime now) {
    if (!startedAt_) startedAt_ = now;
    return now - *startedAt_ < cap_;
  }
  void reset() { startedAt_.reset(); }

 private:
  const base::Duration cap_;
  std::optional<base::MonotonicTime> startedAt_;
};

}  // namespace plenum
