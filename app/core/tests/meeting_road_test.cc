// The meeting road end to end with the real plenumhost and the stand-in core
// library: a desktop recording with an upload token from the loopback
// product server, realtime transcript events building the live transcript,
// the end of the recording, the transcript saved as a meeting and the
// meeting in the history; and a failed save sent again after a restart.

#include <fstream>

#include <nlohmann/json.hpp>

#include "base/serial_queue.h"
#include "meeting_set_up_fixture.h"
#include "quill/core/settings_keys.h"
#include "quill/meetings/plenum_sdk.h"
#include "testing/core_script.h"
#include "testing/kestrel_trace.h"
#include "testing/provider_server.h"

namespace quill::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Kind = MeetingState::Kind;

class MeetingRoadTest : public MeetingSetUpTest {
 protected:
  ~MeetingRoadTest() override { work.shutdown(); }

  void configureServices(AppState::Services& services) override {
    MeetingSetUpTest::configureServices(services);
    services.meetings.makeSDK = [this](const std::string& apiURL) -> std::shared_ptr<MeetingSDK> {
      PlenumSDK::Dependencies dependencies;
      dependencies.mainQueue = &scheduler;
      dependencies.workQueue = &work;
      dependencies.console = &console;
      dependencies.runtimeDir = dir.path();
      dependencies.executable = PLENUMHOST_PATH;
      dependencies.environment = recorderEnvironment();
      dependencies.verbose = false;
      return PlenumSDK::create(apiURL, dependencies);
    };
    services.meetings.environment = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "PLENUM_API_URL") return provider.baseUrl();
      return std::nullopt;
    };
  }

  // The recorder on the simulated desktop in test mode: its desktop
  // recordings go through the stand-in core library, which plays `script`.
  PlenumProcess::EnvironmentMap recorderEnvironment() {
    auto environment = PlenumProcess::currentEnvironment();
    const json scene = {{"permissions", {{"microphone", "authorized"}, {"accessibility", "authorized"},
                                         {"screenRecording", "authorized"}}}};
    environment["PLENUM_PLATFORM"] = dir.write("scene.json", scene.dump()).string();
    environment["XDG_RUNTIME_DIR"] = dir.path().string();
    environment["TMPDIR"] = dir.path().string();
    // Test mode reaches the recorder from a development run only.
    environment["ENVIRONMENT"] = "development";
    environment["TEST_MODE"] = "1";
    environment["PLENUM_DESKTOP_SDK_DEV"] = "1";
    environment["PLENUM_TEST_DETECTOR"] = "1";
    for (const auto& [name, value] : qmtest::StandInCore(dir.path(), script).environment()) environment[name] = value;
    return environment;
  }

  // Records the whole desktop until the live text reads `liveText`, then stops.
  void recordDesktop(AppState& state, const std::string& liveText) {
    MeetingRecorder& meetings = *state.meetingRecorder();
    meetings.startRecording();
    ASSERT_TRUE(runUntil([&] { return meetings.state().is(Kind::recording); }));
    ASSERT_TRUE(runUntil([&] { return meetings.liveText() == liveText; })) << meetings.liveText() << "\n" << trace();
    meetings.stopRecording();
    ASSERT_TRUE(runUntil([&] { return meetings.state().is(Kind::idle); }));
  }

  std::string trace() {
    std::ifstream in(dir.path() / "trace.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::vector<json> script = {
      {{"do", "wait_for"}, {"call", "on_media_started"}},
      {{"do", "bot"}, {"op", "join_call"}},
      // Words come once the tone flows, after the recording has started.
      {{"do", "wait_for"}, {"call", "on_audio_data"}, {"count", 10}},
      qmtest::realtimeEvent("participant_events.join", {{"data", {{"participant", {{"id", 7}, {"name", "Ada"}}}}}}),
      qmtest::realtimeEvent("transcript.data", qmtest::transcriptWords("Host", 7, {"hello", "there"}, 1.2)),
      qmtest::realtimeEvent("transcript.data", qmtest::transcriptWords("Bob", 8, {"general", "kenobi"}, 3.9)),
      {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
      {{"do", "done"}},
  };
  base::SerialQueue work{"PlenumSDK.work"};
  qmtest::ProviderServer provider;
};

TEST_F(MeetingRoadTest, ADesktopRecordingIsTranscribedSavedAndKeptInTheHistory) {
  auto state = makeMeetingState();
  recordDesktop(*state, "hello there general kenobi");
  ASSERT_TRUE(runUntil([&] { return !state->historyItems().empty(); }));

  // The provider was asked for the recording's configuration with the
  // product server's upload token.
  ASSERT_EQ(provider.requests(qmtest::ProviderServer::kRecordingConfigPath).size(), 1u);
  EXPECT_EQ(provider.requests(qmtest::ProviderServer::kRecordingConfigPath)[0].header("Authorization"),
            "upload-token-1");
  const json meeting = json::parse(server.requests("/meetings").at(0).body);
  // Saved under the window the recorder's end names: its whole-desktop window.
  EXPECT_EQ(meeting["platform"], "whole-desktop");
  EXPECT_EQ(meeting["title"], "Whole system audio");
  EXPECT_EQ(meeting["speakers"], json({"Ada", "Bob"}));
  EXPECT_EQ(meeting["utterances"], json::parse(R"([{"text":"hello there","speaker":0,"start":1,"end":2},
                                                   {"text":"general kenobi","speaker":1,"start":3,"end":4}])"));
  EXPECT_EQ(meeting["plenumRecordingId"], "recording-1");

  const HistoryItem& item = state->historyItems().front();
  EXPECT_EQ(item.kind, HistoryItem::Kind::meeting);
  EXPECT_EQ(item.text, "Whole system audio");
  EXPECT_EQ(item.postId, server.savedMeetingIds().at(0));
  // The upload token never reaches the console.
  EXPECT_EQ(output().find("upload-token-1"), std::string::npos);
}

TEST_F(MeetingRoadTest, AFailedSaveIsSentAgainAfterARestart) {
  auto state = makeMeetingState();
  server.failNext("/meetings", 502, "bad gateway");
  recordDesktop(*state, "hello there general kenobi");
  EXPECT_EQ(state->meetingRecorder()->lastError(),
            "Couldn't save the meeting: The Quillmate server couldn't process this meeting (502).");
  EXPECT_TRUE(state->historyItems().empty());

  // The application ends and starts again, still signed in.
  state.reset();
  auto restarted = makeState();
  ASSERT_TRUE(runUntil([&] { return !restarted->historyItems().empty(); }));
  EXPECT_EQ(server.requests("/meetings").size(), 2u);
  EXPECT_EQ(server.requests("/meetings")[1].body, server.requests("/meetings")[0].body);
  EXPECT_EQ(restarted->historyItems().front().postId, server.savedMeetingIds().at(0));
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "pending", error));
}

}  // namespace
}  // namespace quill::test
