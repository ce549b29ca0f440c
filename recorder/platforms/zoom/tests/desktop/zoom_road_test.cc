// The Zoom desktop client end to end: the real plenumhost (its speed factor
// at a tenth) on a private desktop with the accessibility bus, a private
// PulseAudio daemon, the stand-in client run as "zoom", the stand-in core
// library and the loopback provider server. A meeting is announced with
// platform "zoom" and recorded on command; its participants (the local user
// as the host), their tiles (cut at the toolbar), the active speaker and
// mute changes reach the core library; the recording ends with exactly one
// "recording-ended". An audio-only recording captures the computer's audio
// and sends no tiles. The install status is reported at start when the
// configuration asks for it. The share status bar switches capture to the
// shared screen and back, while a script that does not match its checksum
// is refused and the recording goes on without it. In test mode the
// harness's report of the user's activity sets the pace of the passes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/runtime_dir.h"
#include "testing/core_script.h"
#include "testing/desktop_session.h"
#include "testing/kestrel_trace.h"
#include "testing/plenum_client.h"
#include "testing/plenum_host_environment.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "base/sha256.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kToken = "upload-token-zoom";

class ZoomRoad : public ::testing::Test {
 protected:
  ZoomRoad() {
    pulse_ = std::make_unique<qmtest::PulseAudioServer>(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-zoom"}, {"video_mixed_mp4", json::object()}});
    // The client is read through the provider's scraping script, as the
    // provider's manifest names it (version -> script base name).
    provider_.setScrapingFile("manifest.json", json({{"latest", "zoom"}}).dump());
    provider_.setScrapingFile("zoom.js", testScript());
    std::ofstream(commands_) << "";
  }
  static std::string testScript() {
    std::ifstream in(ZOOM_TEST_SCRIPT, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void startClient() {
    const fs::path program = dir_ / "bin/zoom";
    fs::create_directories(program.parent_path());
    fs::copy_file(QM_TEST_ZOOM_CLIENT, program);
    fs::permissions(program, fs::perms::owner_all);
    auto environment = pulse_->clientEnvironment();
    environment.insert({{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}});
    client_ = std::make_unique<qmtest::SpawnedProgram>(desktop_, program.string(),
                                                       std::vector<std::string>{"--commands", commands_.string()},
                                                       environment);
    ASSERT_GT(client_->pid(), 0);
  }
  void command(const std::string& line) { std::ofstream(commands_, std::ios::app) << line << "\n"; }

  // `extra` replaces the host's variables of the same names.
  void startHost(const std::map<std::string, std::string>& extra = {}) {
    auto environment = qmtest::plenumHostEnvironment(
        *pulse_, desktop_, core_, dir_.path(),
        {{"XDG_RUNTIME_DIR", dir_.path().string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()}});
    for (const auto& [name, value] : extra) environment[name] = value;
    host_ = std::make_unique<qmtest::PlenumClient>(
        qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir_.path().string()});
    auto init = host_->init({{"api_url", provider_.baseUrl()}, {"config", {{"zoom_install_detection", true}}}});
    ASSERT_TRUE(init && init->success);
  }

  // The test harness's state file, which plenumhost reads in test mode (in
  // its private runtime directory), replaced whole.
  void harness(const json& state) {
    fs::path sessionRuntime = dir_.path();
    for (const auto& [name, value] : desktop_.environment()) {
      if (name == "XDG_RUNTIME_DIR") sessionRuntime = value;
    }
    const auto hostRuntime = base::privateRuntimeDir("plenum", {sessionRuntime, dir_.path()});
    ASSERT_TRUE(hostRuntime.ok()) << hostRuntime.error().message;
    const fs::path file = *hostRuntime / "ui-emulator/diagnostic.log";
    fs::create_directories(file.parent_path());
    const fs::path staged = file.string() + ".new";
    std::ofstream(staged) << state.dump();
    fs::rename(staged, file);
  }

  std::size_t traced(const std::string& entry) const { return core_.trace.count(entry); }
  // Waits (bounded) until the trace satisfies `condition`.
  bool waitForTrace(const std::function<bool()>& condition, std::chrono::seconds timeout = qmtest::kStepLimit) const {
    return qmtest::waitUntil(timeout, condition, 100ms);
  }
  std::map<std::string, std::int32_t> participants(std::string* host = nullptr) const {
    return core_.trace.participants(host);
  }
  // Starts recording the detected meeting; its id.
  std::string record() {
    auto detected =
        host_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-detected"; });
    if (!detected) return {};
    const auto window = detected->payload.at("window");
    EXPECT_EQ(window.at("platform"), "zoom");
    const std::string id = window.at("id").get<std::string>();
    auto started = host_->request(
        "startRecording", {{"config", json({{"windowId", id}, {"uploadToken", kToken}}).dump()}});
    EXPECT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
    EXPECT_TRUE(
        host_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; }));
    return id;
  }
  // Stops the recording, closes the meeting and shuts the host down.
  void stopAndShutDown(const std::string& id) {
    auto stopped = host_->request("stopRecording", {{"windowId", id}});
    ASSERT_TRUE(stopped && stopped->success);
    ASSERT_TRUE(host_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
    EXPECT_GT(traced("on_call_ended"), 0u);
    command("end");
    ASSERT_TRUE(host_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-closed"; }));
    auto answer = host_->request("shutdown");
    EXPECT_TRUE(answer && answer->success);
    EXPECT_EQ(host_->waitForExit(), 0);
    EXPECT_EQ(count("recording-ended"), 1u);
  }
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& event : host_->events()) n += event.type == type;
    return n;
  }

  qmtest::TempDir dir_;
  qmtest::DesktopSession desktop_{{.accessibility = true, .privateHome = true, .exportToProcess = false}};
  const fs::path commands_ = dir_ / "commands";
  const qmtest::StandInCore core_{dir_.path(), qmtest::joinsAndEndsWhenTold()};
  std::unique_ptr<qmtest::PulseAudioServer> pulse_;
  qmtest::ProviderServer provider_;
  std::unique_ptr<qmtest::SpawnedProgram> client_;
  std::unique_ptr<qmtest::PlenumClient> host_;
};

TEST_F(ZoomRoad, AMeetingIsRecordedWithItsParticipantsSpeakerAndMuteChangesAndEndsOnce) {
  startClient();
  startHost();
  auto installed = host_->waitForEvent(
      [](const qmtest::PlenumEvent& e) { return e.type == "zoom-desktop-install-status"; });
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->payload, (json{{"installed", false}}));  // no desktop entry in the private home

  for (const char* line : {"meeting", "me Alice", "topic Weekly", "join Alice video", "join Bob video", "join Carol",
                           "join Dave video"}) {
    command(line);
  }
  const std::string id = record();
  ASSERT_FALSE(id.empty());

  EXPECT_TRUE(host_->waitForEvent(
      [](const qmtest::PlenumEvent& e) {
        return e.type == "media-capture-status" && e.payload.value("capturing", false) &&
               e.payload.value("type", "") == "video";
      }))
      << "the meeting window's video is captured";

  // Everyone joins the core's meeting; the local user as the host.
  std::string host;
  ASSERT_TRUE(waitForTrace([&] { return participants().size() == 4; })) << "participants: " << participants().size();
  const auto ids = participants(&host);
  EXPECT_EQ(host, "Alice");

  // The tiles of those with video, the second row's cut where the toolbar
  // begins (420 of 480 pixels).
  auto rects = host_->waitForEvent(
      [](const qmtest::PlenumEvent& e) { return e.type == "participant-rects" && e.payload.at("rects").size() == 3; });
  ASSERT_TRUE(rects) << "no tiles for the three with video";
  for (const auto& rect : rects->payload.at("rects")) {
    const double bottom = rect.at("y").get<double>() + rect.at("height").get<double>();
    EXPECT_LE(bottom, 420.0 / 480 + 0.01) << rect.dump();
    EXPECT_NE(rect.at("id"), ids.at("Carol")) << "Carol has no video";
  }
  EXPECT_GT(rects->payload.at("rects")[0].at("id").get<int>(), rects->payload.at("rects")[2].at("id").get<int>())
      << "highest id first";

  // The active speaker.
  command("speak Bob");
  EXPECT_TRUE(waitForTrace([&] { return traced("speaker " + std::to_string(ids.at("Bob"))) > 0; }));
  command("quiet Bob");
  command("speak Dave");
  EXPECT_TRUE(waitForTrace([&] { return traced("speaker " + std::to_string(ids.at("Dave"))) > 0; }));

  // Mute changes: a participant's, then the local user's (the toolbar).
  const auto audioOff = traced("on_participant_audio_off");
  command("mute Carol");
  EXPECT_TRUE(waitForTrace([&] { return traced("on_participant_audio_off") > audioOff; }));
  const auto afterCarol = traced("on_participant_audio_off");
  command("mute");
  EXPECT_TRUE(waitForTrace([&] { return traced("on_participant_audio_off") > afterCarol; }));

  // The topic.
  command("topic Retro");
  EXPECT_TRUE(host_->waitForEvent(
      [](const qmtest::PlenumEvent& e) {
        return e.type == "meeting-updated" && e.payload.at("window").value("title", "") == "Retro";
      }));

  stopAndShutDown(id);
}

TEST_F(ZoomRoad, AnAudioOnlyRecordingCapturesTheComputersAudioAndSendsNoTiles) {
  provider_.setRecordingConfig({{"recording_id", "rec-zoom-audio"}, {"audio_mixed_mp3", json::object()}});
  startClient();
  startHost();
  for (const char* line : {"meeting", "me Alice", "join Alice video", "join Bob video", "join Carol video"}) {
    command(line);
  }
  const std::string id = record();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitForTrace([&] { return participants().size() == 3; }));
  EXPECT_TRUE(waitForTrace([&] { return core_.trace.mostCounted("on_audio_data") > 100; })) << "the microphone and the computer's audio";
  EXPECT_EQ(traced("on_participant_video_on"), 0u) << "everyone is reported with video off";
  EXPECT_EQ(count("participant-rects"), 0u);
  EXPECT_EQ(count("media-capture-status"), 0u) << "window video never ran";
  stopAndShutDown(id);
}

}  // namespace
}  // namespace plenum

namespace plenum {
namespace {

TEST_F(ZoomRoad, AShareStatusBarSwitchesCaptureToTheSharedScreenAndBackWithAPinnedScript) {
  // A manifest entry may pin its script's checksum.
  provider_.setScrapingFile("manifest.json", json({{"latest", "zoom@sha256:" + base::sha256Hex(testScript())}}).dump());
  startClient();
  startHost();
  for (const char* line : {"meeting", "me Alice", "join Alice video", "join Bob video"}) command(line);
  const std::string id = record();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(provider_.requests(std::string(qmtest::ProviderServer::kScrapingLogicPath) + "/zoom.js").size(), 1u);
  ASSERT_TRUE(waitForTrace([&] { return participants().size() == 2; })) << "participants: " << participants().size();
  EXPECT_EQ(traced("on_participant_screen_on"), 0u);

  command("share on");
  EXPECT_TRUE(waitForTrace([&] { return traced("on_participant_screen_on") > 0 && core_.trace.countStarting("on_screen_data") > 0; }))
      << "the shared screen is captured";
  command("share off");
  EXPECT_TRUE(waitForTrace([&] { return traced("on_participant_screen_off") > 0; })) << "the share capture ends";
  // Later work reaches the core, but no shared-screen frame after the share ended.
  const auto audioOff = traced("on_participant_audio_off");
  command("mute");
  EXPECT_TRUE(waitForTrace([&] { return traced("on_participant_audio_off") > audioOff; }));
  const auto lines = core_.trace.lines();
  auto last = [&](const std::string& prefix) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) at = i;
    }
    return at;
  };
  EXPECT_LT(last("on_screen_data"), last("on_participant_screen_off"));
  stopAndShutDown(id);
}

// In test mode the user's activity is what the harness reports
// ("mouse_idle_ms"), and a user it reports active keeps the detector polling
// every second (1 s ticks, no speed factor here). Were the user counted as
// away, the passes would stretch out to 1, 2, 4, 8, 16, 32 and then 60 s
// apart, and from the second round on each change would wait 24 s or more
// for the pass that sees it; here each is awaited for at most 20 s, ten
// times what two passes a second apart need.
TEST_F(ZoomRoad, InTestModeAUserTheHarnessReportsActiveKeepsThePassesComingEverySecond) {
  harness({{"mouse_idle_ms", 0}});
  command("meeting");
  startClient();
  startHost({{"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", "1"}, {"TEST_SPEED_MODIFIER", "1"}});
  const auto reaches = [&](const std::string& type, std::size_t n) {
    return qmtest::waitUntil(std::chrono::seconds(20), [&] { return count(type) >= n; }, 100ms);
  };
  ASSERT_TRUE(host_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-detected"; }));
  for (std::size_t round = 1; round <= 3; ++round) {
    command("end");
    ASSERT_TRUE(reaches("meeting-closed", round)) << "round " << round;
    command("meeting");
    ASSERT_TRUE(reaches("meeting-detected", round + 1)) << "round " << round;
  }
  auto answer = host_->request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host_->waitForExit(), 0);
}

}  // namespace
}  // namespace plenum
