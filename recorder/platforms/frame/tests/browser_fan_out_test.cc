// The fan-out over a browser platform's detectors (Meet and Teams on the
// web): a recording's start is offered to every child in order, also after
// one took the meeting, and is true when any took it; a child that throws
// ends the offer and its error reaches the caller.

#include "plenum/frame/browser_fan_out.h"

#include <gtest/gtest.h>

#include "plenum/core/desktop_sdk_error.h"

namespace plenum {
namespace {

enum class Answer { accept, refuse, fail };

// A child that answers startRecording as scripted and writes down what it
// was offered.
class ScriptedChild final : public MeetingDetector {
 public:
  ScriptedChild(std::string name, Answer answer, std::vector<std::string>& offers)
      : name_(std::move(name)), answer_(answer), offers_(offers) {}

  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override {
    offers_.push_back(name_ + " " + windowId + " " + uploadToken + " " + std::to_string(realtimeEndpoints.size()));
    if (answer_ == Answer::fail) throw DesktopSdkError(name_ + " could not start");
    return answer_ == Answer::accept;
  }
  void start() override {}
  void setSystemAudioPermFlag() override {}
  void stopAllRecordings(RecordingStopReason) override {}
  void stopRecording(const std::string&) override {}
  void pauseRecording(const std::string&) override {}
  void resumeRecording(const std::string&) override {}
  void uploadRecording(const std::string&) override {}

 private:
  const std::string name_;
  const Answer answer_;
  std::vector<std::string>& offers_;
};

class ScriptedFanOut final : public BrowserFanOut<ScriptedChild> {
 public:
  explicit ScriptedFanOut(std::vector<std::shared_ptr<ScriptedChild>> children) : BrowserFanOut(std::move(children)) {}
};

TEST(BrowserFanOut, EveryChildIsOfferedTheStartUntilOneThrows) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;  // of the children "a", "b", "c" … in order
    std::optional<bool> result;   // none: the start throws
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
      {"the first accepts, the later ones are still offered", {Answer::accept, Answer::refuse, Answer::refuse}, true,
       {"a", "b", "c"}},
      {"the last accepts", {Answer::refuse, Answer::refuse, Answer::accept}, true, {"a", "b", "c"}},
      {"none accepts", {Answer::refuse, Answer::refuse}, false, {"a", "b"}},
      {"no children", {}, false, {}},
      {"a failure in the middle ends the offer", {Answer::refuse, Answer::fail, Answer::accept}, std::nullopt,
       {"a", "b"}},
      {"a failure after an acceptance still fails", {Answer::accept, Answer::fail, Answer::accept}, std::nullopt,
       {"a", "b"}},
  };
  const std::vector<RealtimeEndpoint> endpoints{CallbackEndpoint{{"transcript.data"}, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> offers;
    std::vector<std::shared_ptr<ScriptedChild>> children;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      children.push_back(std::make_shared<ScriptedChild>(std::string(1, char('a' + i)), c.answers[i], offers));
    }
    ScriptedFanOut fanOut(std::move(children));
    std::optional<bool> result;
    try {
      result = fanOut.startRecording("window-7", "token", endpoints);
    } catch (const DesktopSdkError& error) {
      EXPECT_STREQ(error.what(), "b could not start");
    }
    EXPECT_EQ(result, c.result);
    std::vector<std::string> expected;
    for (const auto& name : c.offered) expected.push_back(name + " window-7 token 1");
    EXPECT_EQ(offers, expected);
  }
}

}  // namespace
}  // namespace plenum
