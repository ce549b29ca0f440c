// The Slack huddle detector on the simulated desktop, with the stand-in core
// library: a huddle is the microphone and an unconnected UDP socket of a
// Slack process; its announcement, its end, and its recording through the
// whole-desktop recorder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "frame_test_support.h"
#include "in_meeting_recorder_test_support.h"
#include "kestrel_test_support.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/slack/slack_recorder.h"
#include "testing/provider_server.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kSlackPid = 100;

// Answers what the test sets, and records which processes it was asked about.
class FakeUdpProbe final : public UdpSocketProbe {
 public:
  base::Result<bool> holdsUnconnectedUdpSocket(const std::vector<int>& pids) override {
    std::lock_guard lock(mutex_);
    asked_ = pids;
    if (failure_) return base::failure("udp.unreadable", *failure_);
    return held_ && !pids.empty();
  }
  void set(bool held, std::optional<std::string> failure = std::nullopt) {
    std::lock_guard lock(mutex_);
    held_ = held;
    failure_ = std::move(failure);
  }
  std::vector<int> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
  std::optional<std::string> failure_;
  std::vector<int> asked_;
};

class SlackRecorderTest : public ::testing::Test {
 protected:
  SlackRecorderTest() {
    ::setenv("XDG_RUNTIME_DIR", script_.dir().path().c_str(), 1);
    script_.setScript(test::joinsAndEndsWhenTold());
    auto& desktop = scene_.desktop();
    desktop.processes().launch({kSlackPid, 1, "slack", "slack", "/usr/lib/slack/slack", std::nullopt});
    desktop.processes().launch({101, kSlackPid, "slack", "slack", "/usr/lib/slack/slack", std::nullopt});
    desktop.processes().launch({300, 1, "zoom", "zoom", "/opt/zoom/zoom", std::nullopt});
    scene_.addMicrophoneAndSpeakers();
    auto environment = scene_.recorderEnvironment();
    hal_ = MicHalMonitor::create(environment.capture);
    detector_ = SlackRecorder::create(PlenumDesktopSdkConfig{provider_.baseUrl()}, environment,
                                      {{nullptr, hal_, false, nullptr}, udp_});
    detector_->start();
    scene_.scheduler.runUntilIdle();
  }
  ~SlackRecorderTest() override {
    detector_.reset();
    KestrelCoreLibrary::joinShutdownThreads();
  }

  // Slack records from the microphone (or stops), then `seconds` passes run.
  void microphone(bool on, int seconds = 1) {
    std::vector<platform::AudioRecordingClient> clients;
    if (on) clients.push_back({1, kSlackPid, 1, "", true});
    scene_.desktop().audioDevices().setRecordingClients(std::move(clients));
    scene_.scheduler.advance(std::chrono::seconds(seconds));
  }
  bool waitFor(const std::function<bool()>& condition) { return scene_.scheduler.runUntil(condition, 10s); }
  std::vector<std::string> events() const { return scene_.events.lines(); }
  std::vector<std::string> lines() const { return scene_.lines("SlackRecorder"); }
  // The announced huddle's meeting id and its window ids.
  std::pair<std::string, json> lastDetected() const {
    const auto all = scene_.events.all();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->type == "meeting-detected") {
        const auto& window = it->payload.at("window");
        const auto ids = window.value("__private", json::object()).value("ids", json::array());
        return {window.at("id").get<std::string>(), ids};
      }
    }
    return {};
  }

  test::KestrelScript script_;
  qmtest::ProviderServer provider_;
  test::FrameScene scene_;
  std::shared_ptr<FakeUdpProbe> udp_ = std::make_shared<FakeUdpProbe>();
  std::shared_ptr<MicHalMonitor> hal_;
  std::shared_ptr<SlackRecorder> detector_;
};

TEST_F(SlackRecorderTest, AHuddleNeedsBothTheMicrophoneAndAnUnconnectedUdpSocket) {
  udp_->set(true);
  microphone(false, 3);
  udp_->set(false);
  microphone(true, 3);
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(detector_->huddleOpen());
  // Only Slack's processes are asked about.
  EXPECT_EQ(udp_->asked(), (std::vector<int>{kSlackPid, 101}));

  udp_->set(true);
  microphone(true);
  ASSERT_EQ(events().size(), 1u);
  const auto [id, windowIds] = lastDetected();
  EXPECT_EQ(events()[0], "meeting-detected " + id);
  EXPECT_EQ(scene_.events.all()[0].payload.at("window").value("platform", ""), "slack");
  ASSERT_EQ(windowIds.size(), 1u);  // the huddle's detection id
  EXPECT_NE(windowIds[0].get<std::string>(), id);
  EXPECT_EQ(lines().back(), "I New meeting window, triggering detected event");
  EXPECT_TRUE(detector_->huddleOpen());
}

TEST_F(SlackRecorderTest, OnlySixConsecutiveMicrophoneOffSecondsEndAHuddle) {
  udp_->set(true);
  microphone(true);
  const auto first = lastDetected();
  // Scattered microphone-off seconds, never six in a row: the huddle stays.
  for (int round = 0; round < 4; ++round) {
    microphone(false, 5);
    microphone(true);
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"meeting-detected " + first.first}));

  microphone(false, 6);
  EXPECT_EQ(events().back(), "meeting-closed " + first.first);
  EXPECT_FALSE(detector_->huddleOpen());
  microphone(false, 5);  // the socket stays, the microphone is off: nothing
  EXPECT_EQ(events().size(), 2u);

  microphone(true);
  const auto second = lastDetected();
  EXPECT_EQ(events().size(), 3u);
  EXPECT_NE(second.first, first.first);
  EXPECT_NE(second.second, first.second);  // a new detection id

  // The socket goes: closed at the next pass, even with the microphone on.
  udp_->set(false);
  microphone(true);
  EXPECT_EQ(events().back(), "meeting-closed " + second.first);
}

TEST_F(SlackRecorderTest, AnUnreadableSocketTableIsLoggedAndClosesTheHuddle) {
  udp_->set(true);
  microphone(true);
  udp_->set(true, "cannot read the descriptors of process 100");
  microphone(true);
  EXPECT_EQ(events().back(), "meeting-closed " + lastDetected().first);
  EXPECT_EQ(scene_.count("SlackRecorder",
                         "E Failed to check for Slack UDP ports: cannot read the descriptors of process 100"),
            1u);
}

TEST_F(SlackRecorderTest, RecordsTheHuddleAndStopsWhenItCloses) {
  udp_->set(true);
  microphone(true);
  const auto [id, windowIds] = lastDetected();
  EXPECT_FALSE(detector_->startRecording("unknown", "upload-token-1", {}));
  EXPECT_EQ(lines().back(), "W LIFECYCLE: START RECORDING | Skipping recording unknown -- detected meeting is " + id);

  detector_->setSystemAudioPermFlag();
  ASSERT_TRUE(detector_->startRecording(id, "upload-token-1", {}));
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 1);
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("speakers.monitor"), 1);

  // The huddle ends: closed first, then the recording is stopped and held.
  udp_->set(false);
  microphone(false);
  const auto all = events();
  const auto closed = std::find(all.begin(), all.end(), "meeting-closed " + id);
  ASSERT_NE(closed, all.end());
  EXPECT_NE(std::find(lines().begin(), lines().end(), "I Meeting window closed, stopping recording..."), lines().end());
  EXPECT_EQ(scene_.desktop().audioDevices().runningStreams("mic"), 0);
  ASSERT_TRUE(scene_.waitForReleasedAndEnded(detector_->shutdownHold()));
  scene_.scheduler.advance(600s);
  EXPECT_EQ(scene_.events.recordingLines(),
            (std::vector<std::string>{"recording-started " + id, "recording-ended " + id}));

  // A closed huddle is no longer offered.
  EXPECT_FALSE(detector_->startRecording(id, "upload-token-1", {}));
}

TEST_F(SlackRecorderTest, AStopDuringAnOpenHuddleAnnouncesItAgainWithANewMeetingId) {
  udp_->set(true);
  microphone(true);
  const auto first = lastDetected();
  detector_->stopRecording(first.first);
  EXPECT_EQ(lines().back(), "I LIFECYCLE: STOP RECORDING | Ignoring stopRecording for " + first.first +
                                " because no recording is active for Slack.");
  ASSERT_TRUE(detector_->startRecording(first.first, "upload-token-1", {}));
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 1; }));
  detector_->stopRecording(first.first);
  EXPECT_EQ(scene_.count("SlackRecorder", "I LIFECYCLE: STOP RECORDING | stopRecording called, stopping Slack "
                                          "recording for " + first.first + "..."),
            1u);

  microphone(true);
  const auto second = lastDetected();
  EXPECT_NE(second.first, first.first);
  EXPECT_EQ(second.second, first.second);  // the same huddle: the same detection id
  EXPECT_EQ(scene_.events.count("meeting-closed"), 0u);

  EXPECT_THROW(detector_->startRecording(first.first, "upload-token-1", {}), DesktopSdkError);
  ASSERT_TRUE(detector_->startRecording(second.first, "upload-token-1", {}));
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-started") == 2; }));
  // Going away ends the recording in progress and tells the host: the
  // core's done report may still be sending it from the library's thread.
  detector_.reset();
  ASSERT_TRUE(waitFor([&] { return scene_.events.count("recording-ended") == 2; }));
  EXPECT_EQ(scene_.events.recordingLines().back(), "recording-ended " + second.first);
}

}  // namespace
}  // namespace plenum
