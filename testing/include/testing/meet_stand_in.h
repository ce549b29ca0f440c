#pragma once
// The stand-in Meet site of browser tests: an HTTPS stand-in under the Meet
// host name that serves a test's call page at every meeting address, the
// after-call screen once "?left" is asked for, and another tab's page at
// "/notes", and hears when a call page has registered its call and each
// chat message a call page posts to "/chat" (its text as the body). The script
// a call page ends with registers the call in the browser's Meet database
// as the web client does.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "testing/https_stand_in.h"
#include "testing/video_file_frames.h"

namespace qmtest {

// A call as the web client registers it.
struct MeetCall {
  std::string clientId;
  std::string space;        // "spaces/…"
  std::string meetingCode;  // "abc-defg-hij"
  std::string title;
};

// A <script> element that registers `call` (and its call controls' state
// "joined") once the page loads, then asks the site for "/registered". Its
// `leaveCall()` takes both back and then shows the after-call screen. Each
// time the page shows again after another tab and has painted since, it
// asks for "/shown-again".
std::string meetRegistrationScript(const MeetCall& call);

// What a recording of the site showed (the frames' centres): one letter a
// stretch of frames showing the same, "c" a call page (the tests' are all
// red), "o" another tab (the notes, all blue), "b" black, "?" anything
// else. `callFrames` and `otherFrames`, when given, count the frames that
// show the call and the other tab.
std::string meetFrameStretches(const std::vector<VideoFrameColour>& frames, std::size_t* callFrames = nullptr,
                               std::size_t* otherFrames = nullptr);

class MeetStandInSite {
 public:
  explicit MeetStandInSite(std::string callPage);

  const HttpsStandIn& server() const { return server_; }
  // Whether a call page has registered its call.
  bool registered() const { return registered_.load(); }
  // How often a call page showed again after another tab and painted.
  std::size_t timesShownAgain() const { return shownAgain_.load(); }
  // The chat messages call pages sent, in the order they came.
  std::vector<std::string> chatMessages() const;

 private:
  std::string callPage_;
  std::atomic<bool> registered_{false};
  std::atomic<std::size_t> shownAgain_{0};
  mutable std::mutex chatMutex_;
  std::vector<std::string> chatMessages_;
  HttpsStandIn server_;
};

}  // namespace qmtest
