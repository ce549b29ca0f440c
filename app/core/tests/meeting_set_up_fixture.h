#pragma once
// AppState with meeting recording supported: scripted recorder facades, the
// real prompt controller, the loopback product server behind the meeting
// API, notifications on the simulated desktop.

#include <memory>
#include <vector>

#include "../../account/tests/account_fixture.h"
#include "../../meetings/tests/scripted_meeting_sdk.h"
#include "quill/interface/meeting_prompt_controller.h"
#include "quill/meetings/meeting_recorder.h"

namespace quill::test {

class MeetingSetUpTest : public AccountTest {
 protected:
  void configureServices(AppState::Services& services) override {
    AccountTest::configureServices(services);
    services.supportsMeetingRecording = supported;
    services.meetings.makeSDK = [this](const std::string&) -> std::shared_ptr<MeetingSDK> {
      auto sdk = std::make_shared<ScriptedMeetingSDK>(scheduler);
      sdk->holdStart = holdStart;
      sdks.push_back(sdk);
      return sdk;
    };
    services.meetings.notifications = sim.platform.notifications;
    services.meetings.pendingMeetingsFolder = dir.path() / "pending";
    services.meetings.makePrompt = [this](AppState& state) -> std::unique_ptr<MeetingPrompt> {
      ++promptsMade;
      return std::make_unique<MeetingPromptController>(state, scheduler);
    };
  }

  // A signed-in state with meeting recording switched on and set up.
  std::unique_ptr<AppState> makeMeetingState() {
    auto state = makeSignedInState(scheduler.now() + std::chrono::hours(1));
    state->setMeetingRecordingEnabled(true);
    EXPECT_TRUE(runUntil([&] { return state->meetingRecorder() && state->meetingRecorder()->isAvailable(); }));
    return state;
  }
  ScriptedMeetingSDK& lastSDK() { return *sdks.back(); }
  MeetingPromptController* prompt(const AppState& state) {
    return static_cast<MeetingPromptController*>(state.meetingPromptController());
  }

  bool supported = true;
  bool holdStart = false;
  int promptsMade = 0;
  std::vector<std::shared_ptr<ScriptedMeetingSDK>> sdks;
};

}  // namespace quill::test
