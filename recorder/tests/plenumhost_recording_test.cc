// The recording road end to end: the real plenumhost with the stand-in core
// library, the loopback provider server and the test detector.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>

#include "base/child_process.h"
#include "testing/kestrel_trace.h"
#include "testing/loopback_server.h"
#include "testing/media_discoverer.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kToken = "upload-token-SECRET-77";

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool waitForLine(const std::filesystem::path& path, const std::string& prefix, std::chrono::milliseconds timeout = qmtest::kStepLimit) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& line : readLines(path)) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool waitForAudioFrames(const std::filesystem::path& path, int frames) {
  const std::string prefix = "on_audio_data x";
  for (int i = 0; i < 2000; ++i) {
    for (const auto& line : readLines(path)) {
      if (line.rfind(prefix, 0) == 0 && std::stoi(line.substr(prefix.size())) >= frames) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(PlenumHostRecording, RecordsAWindowThroughTheCoreLibraryEndToEnd) {
  qmtest::TempDir dir;
  qmtest::ProviderServer provider;
  provider.setUploadToken(kToken);
  provider.setRecordingConfig({{"recording_id", "rec-1"}, {"audio_mixed_mp3", json::object()}});
  qmtest::LoopbackServer intake;  // receives every log line through telemetry
  intake.respond("POST", ".*", 202, "");

  const qmtest::StandInCore core(dir.path(), {
      {{"do", "wait_for"}, {"call", "on_media_started"}},
      {{"do", "bot"}, {"op", "join_call"}},
      {{"do", "event"}, {"type", "realtime-event"}, {"payload", {{"event", "participant_events.join"}, {"data", {{"id", 1}, {"name", "Ada"}}}}}},
      {{"do", "event"}, {"type", "realtime-event"}, {"payload", {{"event", "transcript.data"}, {"data", {{"words", {"hello"}}}}}}},
      {{"do", "event"}, {"type", "realtime-event"}, {"payload", {{"event", "transcript.data"}, {"data", {{"words", {"world"}}}}}}},
      {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
      {{"do", "done"}},
  });
  const auto& trace = core.trace.file();
  const json scene = {{"permissions", {{"microphone", "authorized"}, {"accessibility", "authorized"}, {"screenRecording", "authorized"}}},
                      {"settings", {{"telemetry.intakeUrl", intake.url("/logs")}, {"telemetry.clientToken", "client"}}}};
  auto environment = core.environment();
  environment.insert({{"PLENUM_PLATFORM", dir.write("scene.json", scene.dump()).string()},
                      {"XDG_RUNTIME_DIR", dir.path().string()},
                      {"TMPDIR", dir.path().string()},
                      {"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", "1"},
                      {"PLENUM_TEST_DETECTOR", "1"},
                      {"PLENUM_TEST_WINDOWS", "window-1"}});
  qmtest::PlenumClient client(qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir.path().string()});

  auto init = client.init({{"api_url", provider.baseUrl()}});
  ASSERT_TRUE(init && init->success);
  auto started = client.request(
      "startRecording",
      {{"config", json({{"windowId", "window-1"}, {"uploadToken", kToken}, {"realtimeEvents", {"transcript.data", "participant_events.join"}}}).dump()}}, qmtest::kStepLimit);
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
  ASSERT_EQ(provider.requests(qmtest::ProviderServer::kRecordingConfigPath).size(), 1u);
  EXPECT_EQ(provider.requests()[0].header("Authorization"), kToken);

  // The script's realtime events reach descriptor 3 unchanged and in order.
  ASSERT_TRUE(client.waitForEvent([](const qmtest::PlenumEvent& e) {
    return e.type == "realtime-event" && e.payload["data"] == json{{"words", {"world"}}};
  }, qmtest::kStepLimit));
  std::vector<json> realtime;
  for (const auto& event : client.events()) {
    if (event.type == "realtime-event") realtime.push_back(event.payload["event"]);
  }
  EXPECT_EQ(realtime, (std::vector<json>{"participant_events.join", "transcript.data", "transcript.data"}));

  // A second of tone reaches the library's file.
  ASSERT_TRUE(waitForLine(trace, "media-file "));
  ASSERT_TRUE(waitForAudioFrames(trace, 50));
  auto stopped = client.request("stopRecording", {{"windowId", "window-1"}}, qmtest::kStepLimit);
  ASSERT_TRUE(stopped && stopped->success);
  ASSERT_TRUE(client.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }, qmtest::kStepLimit));
  ASSERT_TRUE(intake.waitForRequests(1, qmtest::kStepLimit));
  auto shutdown = client.request("shutdown");
  ASSERT_TRUE(shutdown && shutdown->success);
  ASSERT_EQ(client.waitForExit(), 0);

  // The trace: every call once and in order, the file finished.
  std::vector<std::string> lifecycle;
  std::string mediaPath;
  for (const auto& line : readLines(trace)) {
    if (line.rfind("media-finished ", 0) == 0) mediaPath = line.substr(15);
    for (const char* name : {"kestrel_", "on_ready", "on_call_init", "on_joining_call", "on_in_call", "on_media_started",
                             "on_call_ended", "bot.join_call", "bot.report_done", "media-finished"}) {
      if (line.rfind(name, 0) == 0) lifecycle.push_back(line.substr(0, line.find(' ')));
    }
  }
  EXPECT_EQ(lifecycle, (std::vector<std::string>{
                           "kestrel_register_log_callback", "kestrel_register_trigger_event", "kestrel_boot",
                           "kestrel_create_bot", "kestrel_create_controller", "kestrel_launch_controller", "on_ready",
                           "on_call_init", "on_joining_call", "on_in_call", "on_media_started", "bot.join_call",
                           "on_call_ended", "bot.report_done", "kestrel_set_bot_callbacks_to_noop",
                           "kestrel_shutdown_controller", "media-finished", "kestrel_shutdown_bot"}));
  ASSERT_FALSE(mediaPath.empty());
  EXPECT_EQ(mediaPath.rfind((dir / "plenum" / "recordings").string(), 0), 0u) << mediaPath;

  // gst-discoverer-1.0 reads the file as playable audio of about a second or more.
  auto discovered = qmtest::discoverMedia(mediaPath);
  ASSERT_TRUE(discovered) << discovered.error().message;
  EXPECT_TRUE(discovered->succeeded()) << discovered->describeStatus();
  EXPECT_NE(discovered->standardOutput.find("audio"), std::string::npos) << discovered->standardOutput;
  EXPECT_NE(discovered->standardOutput.find("Duration: 0:00:0"), std::string::npos) << discovered->standardOutput;

  // The upload token is in no log line, no output and no file the process left.
  std::string logged;
  for (const auto& request : intake.requests()) logged += request.body;
  EXPECT_NE(logged.find("Callspec built"), std::string::npos);
  EXPECT_EQ(logged.find(kToken), std::string::npos);
  EXPECT_EQ(client.standardOutput().find(kToken), std::string::npos);
  EXPECT_EQ(client.standardError().find(kToken), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "scene.json" || entry.path().extension() == ".m4a") continue;
    std::ifstream in(entry.path());
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find(kToken), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace plenum
