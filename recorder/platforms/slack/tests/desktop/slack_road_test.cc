// A Slack huddle end to end: the real plenumhost on the native platform (in
// a private desktop session with the accessibility bus), in test mode, a
// private PulseAudio daemon (a 1000 Hz microphone), a stand-in Slack process
// (run as "slack": an unconnected UDP socket, a record stream turned on and
// off on command), the test harness's state file reporting whether Slack
// uses the microphone (which plenumhost follows in test mode), the stand-in
// core library and the loopback provider server. The huddle is announced,
// recorded on command through the whole-desktop recorder, survives
// scattered seconds without the microphone, and ends after six in a row.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/runtime_dir.h"
#include "testing/core_script.h"
#include "testing/desktop_session.h"
#include "testing/kestrel_trace.h"
#include "testing/loopback_server.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const std::string kToken = "upload-token-slack";

class SlackRoad : public ::testing::Test {
 protected:
  SlackRoad() {
    pulse_ = std::make_unique<qmtest::PulseAudioServer>(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-slack"}, {"audio_mixed_mp3", json::object()}});
    intake_.respond("POST", ".*", 202, "");
    // The harness's state file, in plenumhost's private runtime directory
    // below the desktop session's.
    fs::path sessionRuntime = dir_.path();
    for (const auto& [name, value] : desktop_.environment()) {
      if (name == "XDG_RUNTIME_DIR") sessionRuntime = value;
    }
    const auto hostRuntime = base::privateRuntimeDir("plenum", {sessionRuntime, dir_.path()});
    if (!hostRuntime) throw std::runtime_error("no private runtime directory: " + hostRuntime.error().message);
    harnessFile_ = *hostRuntime / "ui-emulator/diagnostic.log";
    fs::create_directories(harnessFile_.parent_path());
  }
  ~SlackRoad() override {
    command("quit");
    reap();
  }

  // Starts the stand-in Slack under its process name.
  void startSlack() {
    const fs::path program = dir_ / "bin/slack";
    fs::create_directories(program.parent_path());
    fs::copy_file(QM_TEST_SLACK_CLIENT, program);
    fs::permissions(program, fs::perms::owner_all);
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : pulse_->clientEnvironment()) environment.push_back(name + "=" + value);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(commands().c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    slack_ = ::fork();
    if (slack_ == 0) {
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  void reap() {
    if (slack_ <= 0) return;
    for (int i = 0; i < 100 && ::waitpid(slack_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    if (::waitpid(slack_, nullptr, WNOHANG) == 0) {
      ::kill(slack_, SIGKILL);
      ::waitpid(slack_, nullptr, 0);
    }
    slack_ = 0;
  }
  const std::string& commands() const { return commandFile_; }
  void command(const std::string& line) { std::ofstream(commandFile_, std::ios::app) << line << "\n"; }
  // The harness's report of Slack's microphone, replaced whole.
  void harnessMicrophone(bool active) {
    const fs::path staged = harnessFile_.string() + ".new";
    std::ofstream(staged) << json({{"mic_active", active}, {"mic_health_state", "ok"}}).dump();
    fs::rename(staged, harnessFile_);
  }
  // Slack takes the microphone or lets it go: its record stream, as the
  // harness reports it.
  void microphone(bool on) {
    command(on ? "mic on" : "mic off");
    harnessMicrophone(on);
  }

  void startHost() {
    const json settings = {{"telemetry.intakeUrl", intake_.url("/logs")}, {"telemetry.clientToken", "client"}};
    dir_.write("config/plenum/settings.json", settings.dump());
    auto environment = pulse_->clientEnvironment();
    // Recording needs the accessibility permission: the session's bus.
    for (const auto& [name, value] : desktop_.environment()) environment[name] = value;
    environment.merge(core_.environment());
    environment.insert({{"XDG_RUNTIME_DIR", dir_.path().string()},
                        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                        {"TMPDIR", dir_.path().string()},
                        {"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", "1"}});
    client_ = std::make_unique<qmtest::PlenumClient>(
        qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir_.path().string()});
    auto init = client_->init({{"api_url", provider_.baseUrl()}});
    ASSERT_TRUE(init && init->success);
  }
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& event : client_->events()) n += event.type == type;
    return n;
  }

  qmtest::TempDir dir_;
  qmtest::DesktopSession desktop_{{.windowManager = false, .accessibility = true, .exportToProcess = false}};
  std::string commandFile_ = (dir_ / "commands").string();
  fs::path harnessFile_;
  const qmtest::StandInCore core_{dir_.path(), qmtest::joinsAndEndsWhenTold()};
  std::unique_ptr<qmtest::PulseAudioServer> pulse_;
  qmtest::ProviderServer provider_;
  qmtest::LoopbackServer intake_;
  std::unique_ptr<qmtest::PlenumClient> client_;
  pid_t slack_ = 0;
};

TEST_F(SlackRoad, AHuddleIsDetectedRecordedAndOnlyEndedBySixSecondsInARowWithoutTheMicrophone) {
  command("");
  harnessMicrophone(false);
  startSlack();
  startHost();
  // The socket alone is no huddle.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(count("meeting-detected"), 0u);

  microphone(true);
  auto detected = client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-detected"; });
  ASSERT_TRUE(detected);
  const auto window = detected->payload.at("window");
  EXPECT_EQ(window.at("platform"), "slack");
  const std::string id = window.at("id").get<std::string>();

  auto started = client_->request(
      "startRecording", {{"config", json({{"windowId", id}, {"uploadToken", kToken}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; }));

  // Scattered seconds without the microphone (nine in all, never six in a row).
  for (int round = 0; round < 3; ++round) {
    microphone(false);
    std::this_thread::sleep_for(3s);
    microphone(true);
    std::this_thread::sleep_for(2s);
  }
  EXPECT_EQ(count("meeting-closed"), 0u);
  EXPECT_EQ(count("recording-ended"), 0u);
  EXPECT_GT(core_.trace.mostCounted("on_audio_data"), 100);  // the microphone and the computer's audio reach the core

  microphone(false);
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-closed"; }));
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  auto answer = client_->request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(client_->waitForExit(), 0);
  EXPECT_EQ(count("meeting-detected"), 1u);
  EXPECT_EQ(count("recording-ended"), 1u);
}

// In test mode the harness's report stands for the sound server: Slack uses
// the microphone when the harness says so, whatever its record streams.
TEST_F(SlackRoad, InTestModeSlacksMicrophoneIsWhatTheHarnessReports) {
  command("");
  harnessMicrophone(false);
  startSlack();
  startHost();
  harnessMicrophone(true);  // no record stream
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-detected"; }));
  command("mic on");  // a record stream the harness does not report
  harnessMicrophone(false);
  ASSERT_TRUE(client_->waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "meeting-closed"; }));
  auto answer = client_->request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(client_->waitForExit(), 0);
  EXPECT_EQ(count("meeting-detected"), 1u);
}

}  // namespace
}  // namespace plenum
