// The on-device mode's road in the application state, on the simulated
// desktop: the simulated microphone feeds the on-device recorder, the
// scripted speech model transcribes on this machine, the rule filter cleans,
// and the usage goes to the loopback product server. No audio is uploaded.

#include <gtest/gtest.h>

#include "../../ultra/tests/ultra_test_support.h"
#include <nlohmann/json.hpp>
#include "dictation_fixture.h"
#include "hearken/model_hub.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/test_model_runtime.h"
#include "quill/interface/recording_panel_controller.h"
#include "quill/ultra/local_transcription_service.h"
#include "quill/ultra/on_device_language_model.h"
#include "quill/ultra/pcm_recorder.h"
#include "quill/ultra/ultra_cleanup_service.h"
#include "quill/ultra/ultra_usage_reporter.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

class UltraDictationTest : public DictationTest {
 protected:
  void SetUp() override {
    DictationTest::SetUp();
    desktop.audioDevices().addSource({1, "mic", "Microphone", 16000, 1, false});
    desktop.audioDevices().setDefaultInput("mic");
  }
  ~UltraDictationTest() override { modelHttp->shutdown(); }

  void configureServices(AppState::Services& services) override {
    DictationTest::configureServices(services);
    services.ultra = {&recorder, transcription.get(), &cleanup, &usage, ultraQueue};
  }

  std::unique_ptr<AppState> signedInUltra() {
    auto state = signedIn();
    state->setSelectedMode(SayMode::ultra);
    scheduler.runUntilIdle();
    return state;
  }

  void installModel() { ultratest::installScriptedSpeech(dir / "Models"); }
  void speak(const std::vector<int>& words) { desktop.audioDevices().deliver("mic", ultratest::spoken(words), {}); }
  // The hot key again, until the dictation's road has ended.
  void stop(AppState& state) {
    pressHotKey();
    ASSERT_TRUE(runUntil([&] { return !state.isRecording() && !state.isUploading(); }));
    scheduler.runUntilIdle();
  }
  std::vector<qmtest::ReceivedRequest> usageUploads() const { return server.requests(UltraUsageReporter::kPath); }

  LinePrinter printer = [this](const std::string& line) { console.print(line); };
  PCMRecorder recorder{sim.platform.audioCapture, sim.platform.systemLog, {.print = printer}};
  std::shared_ptr<base::HttpClient> modelHttp = std::make_shared<base::HttpClient>();
  std::unique_ptr<LocalTranscriptionService> transcription = std::make_unique<LocalTranscriptionService>(
      LocalTranscriptionService::Services{
          dir / "Models",
          std::make_shared<hearken::ModelHub>(hearken::HubServices(
              modelHttp, scheduler.makeQueue("hub"), nullptr, std::make_shared<platform::sim::TestModelRuntime>(),
              hearken::fixedEnvironment({}))),
          {.temporaryDirectory = dir.path()}});
  UltraCleanupService cleanup{settings, makeUnavailableLanguageModel(), printer};
  UltraUsageReporter usage{{settings, &http, &scheduler, &scheduler, server.baseUrl(), printer}};
  std::shared_ptr<base::Executor> ultraQueue = scheduler.makeQueue("ultra");
};

TEST_F(UltraDictationTest, TranscribesHereCleansPastesAndReportsOnlyTheUsage) {
  installModel();
  auto state = signedInUltra();
  EXPECT_TRUE(printed("✅ [Ultra] Speech model ready")) << output();
  startRecording(*state);
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  EXPECT_EQ(desktop.audioDevices().runningStreams("mic"), 1);
  EXPECT_TRUE(desktop.microphone().recordings().empty());  // no file is recorded

  speak({1, 2, 3, 4, 5, 6, 7});  // "um so i think we should go"
  scheduler.advance(50ms);
  EXPECT_GT(state->currentAudioLevel(), 0.0);
  scheduler.advance(1950ms);
  stop(*state);
  EXPECT_EQ(desktop.audioDevices().runningStreams("mic"), 0);

  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, So i think we should go");
  ASSERT_EQ(state->historyItems().size(), 1u);
  EXPECT_EQ(state->historyItems()[0].mode, "ultra");
  EXPECT_TRUE(dictations().empty());  // the server never receives the audio
  EXPECT_TRUE(printed("⏱ [Latency] Ultra transcribed in 0ms, cleaned by 0ms")) << output();
  EXPECT_TRUE(printed("⏱ [Latency] Text inserted — total 200ms")) << output();

  // The usage entry reaches the server, leaves the queue, and the account's
  // total is fetched again.
  ASSERT_TRUE(runUntil([&] { return !usageUploads().empty() && usage.loadPending().empty(); })) << output();
  const auto body = nlohmann::json::parse(usageUploads()[0].body);
  ASSERT_EQ(body["entries"].size(), 1u);
  EXPECT_EQ(body["entries"][0]["words"], 6);
  EXPECT_EQ(body["entries"][0]["durationMs"], 2000);
  EXPECT_EQ(body["entries"][0]["text"], "So i think we should go");
  EXPECT_EQ(usageUploads()[0].header("Authorization"), "Bearer " + tokens.accessToken);
  ASSERT_TRUE(runUntil([&] { return state->lifetimeWordsUsed() == 1206; })) << output();
  EXPECT_TRUE(alertTitles().empty());
}

TEST_F(UltraDictationTest, WhatEndsADictationWithoutText) {
  // An alert as the user sees it: its title, its text and its buttons.
  const auto describe = [](const platform::AlertRequest& alert) {
    std::string text = alert.title + " / " + alert.message + " /";
    for (const auto& button : alert.buttons) text += " [" + button + "]";
    return text;
  };
  struct Case {
    const char* name;
    bool model;
    std::vector<float> audio;
    std::string line;
    std::vector<std::string> alerts;
    double microphoneRate = 16000;
  };
  const std::vector<Case> cases{
      {"no model", false, ultratest::spoken({8}), "⚠️ [Ultra] Transcription failed: The Ultra speech model isn't ready yet.",
       {"Ultra isn't ready / The on-device speech model still needs to be downloaded. Open Settings \u2192 Ultra to "
        "finish setting it up. / [Open Settings] [Cancel]"}},
      {"nothing captured", true, {}, "⚠️ [Ultra] Nothing was captured — ignoring", {}},
      {"silence", true, std::vector<float>(16000, 0.0f), "⚠️ [Ultra] Empty transcript — nothing to insert", {}},
      // A rate the converter cannot take the samples from.
      {"samples not taken", true, ultratest::spoken({8}),
       "⚠️ [Ultra] Couldn't finalise the recording: Failed to create conversion buffer",
       {"Dictation failed / Quillmate couldn't process the audio. Please try again. /"}, 1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "Models");
    if (c.model) installModel();
    transcription->unloadModel();
    desktop.audioDevices().addSource({1, "mic", "Microphone", c.microphoneRate, 1, false});
    const std::size_t alertsBefore = desktop.alertsShown().size();
    out.str("");
    auto state = signedInUltra();
    startRecording(*state);
    if (!c.audio.empty()) desktop.audioDevices().deliver("mic", c.audio, {});
    stop(*state);
    EXPECT_TRUE(printed(c.line)) << output();
    std::vector<std::string> shown;
    for (std::size_t i = alertsBefore; i < desktop.alertsShown().size(); ++i) {
      shown.push_back(describe(desktop.alertsShown()[i].request));
    }
    EXPECT_EQ(shown, c.alerts);
    EXPECT_FALSE(recordingPanel(*state)->isVisible());
    EXPECT_EQ(editorText(), "Dear team, ");
    EXPECT_TRUE(usage.loadPending().empty());
  }
}

TEST_F(UltraDictationTest, TheFocusFoundAtTheStartDecidesWhereTheTextGoes) {
  installModel();
  auto state = signedInUltra();

  // The field lost the focus, but its application is still in front: the
  // paste goes there.
  startRecording(*state);
  speak({8, 9});
  desktop.accessibility().setFocus(kEditor, "status");
  stop(*state);
  scheduler.advance(200ms);
  EXPECT_TRUE(printed("⏱ [Latency] Focus unavailable at stop — using retained focus for Editor")) << output();
  EXPECT_EQ(desktop.keyboard().postedChords(), std::vector<platform::KeyCombination>{platform::chord::paste});
  EXPECT_EQ(desktop.clipboard().text(), "Hello world");

  // Another application in front without a field: the panel shows the text.
  desktop.accessibility().setFocus(kEditor, "body");
  startRecording(*state);
  speak({8, 9});
  desktop.bringToFront(kBrowser);
  stop(*state);
  scheduler.advance(1s);
  EXPECT_EQ(desktop.keyboard().postedChords().size(), 1u);
  EXPECT_TRUE(state->showingTranscriptionResult());
  EXPECT_EQ(state->transcriptionResult(), "Hello world");
}

TEST_F(UltraDictationTest, CancellingOrSwitchingTheModeNeverLeavesTheMicrophoneOpen) {
  installModel();
  auto state = signedInUltra();
  startRecording(*state);
  speak({8});
  pressEscape();
  scheduler.runUntilIdle();
  EXPECT_FALSE(state->isRecording());
  EXPECT_EQ(desktop.audioDevices().runningStreams("mic"), 0);

  // Switched to another mode while recording: the on-device road still ends
  // the recording it started, and nothing goes to the server.
  startRecording(*state);
  speak({8, 9});
  state->setSelectedMode(SayMode::dictation);
  stop(*state);
  EXPECT_EQ(desktop.audioDevices().runningStreams("mic"), 0);
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_TRUE(dictations().empty());
}

TEST_F(UltraDictationTest, QueuedUsageWaitsForASignInAndGoesAtTheNextLaunch) {
  usage.enqueue("three words here", 1.5);
  // Signed out: nothing is sent and the entry stays.
  {
    auto state = makeState();
    state->flushPendingUltraUsage();
    scheduler.runUntilIdle();
    EXPECT_TRUE(usageUploads().empty());
    EXPECT_EQ(usage.loadPending().size(), 1u);
  }
  // Signed in: the launch's account load sends it.
  auto state = makeSignedInState(scheduler.now() + 1h);
  state->loadAccountData();
  ASSERT_TRUE(runUntil([&] { return usage.loadPending().empty(); })) << output();
  ASSERT_EQ(usageUploads().size(), 1u);
}

TEST_F(UltraDictationTest, AMissingModelIsReportedWhenTheModeIsChosen) {
  auto state = signedIn();
  state->setSelectedMode(SayMode::ultra);
  scheduler.runUntilIdle();
  EXPECT_TRUE(printed("⚠️ [Ultra] Preload skipped: The Ultra speech model isn't ready yet.")) << output();
}

}  // namespace
}  // namespace quill::test
