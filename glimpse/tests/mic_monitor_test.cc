// The microphone monitor over the simulated sound server, in virtual time:
// unknown until the first read, then which other programs record from a
// microphone, "error" while the server cannot be asked, and stopped with
// its last holder.
#include "glimpse/mic_monitor.h"

#include "base/manual_scheduler.h"
#include "platform/sim/audio_devices.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace glimpse {
namespace {

using namespace std::chrono_literals;
using platform::AudioRecordingClient;

constexpr int kOwnPid = 500;

class MicActivity : public ::testing::Test {
 protected:
  MicActivity() {
    auto& devices = sim_.desktop->audioDevices();
    devices.addSource({1, "mic", "Microphone", 48000, 1, false});
    devices.addSource({2, "speakers.monitor", "Monitor of Speakers", 48000, 2, true});
  }

  platform::sim::SimPlatform sim_ = platform::sim::create();
  std::shared_ptr<base::ManualScheduler> scheduler_ = std::make_shared<base::ManualScheduler>();
};

TEST_F(MicActivity, FollowsTheRecordStreamsOfOtherPrograms) {
  auto monitor = MicMonitor::start(sim_.platform.audioCapture, scheduler_, kOwnPid);
  EXPECT_EQ(monitor->snapshot(), (MicSnapshot{std::nullopt, std::nullopt}));
  scheduler_->runUntilIdle();
  EXPECT_EQ(monitor->snapshot(), (MicSnapshot{false, "ok"}));

  auto& devices = sim_.desktop->audioDevices();
  // Our own stream, a paused stream and a stream on an output's monitor do
  // not count.
  devices.setRecordingClients({{10, kOwnPid, 1, "us", true},
                               {11, 600, 1, "paused", false},
                               {12, 700, 2, "loopback", true}});
  scheduler_->runUntilIdle();
  EXPECT_EQ(monitor->snapshot().mic_active, false);
  devices.setRecordingClients({{13, 800, 1, "meeting", true}});
  scheduler_->runUntilIdle();
  EXPECT_EQ(monitor->snapshot(), (MicSnapshot{true, "ok"}));
  EXPECT_EQ(monitor->attributions(), std::vector<std::string>{"mic:meeting"});
  devices.setRecordingClients({});
  scheduler_->runUntilIdle();
  EXPECT_EQ(monitor->snapshot().mic_active, false);
}

TEST_F(MicActivity, ReportsAnUnreachableServerAndComesBack) {
  auto& devices = sim_.desktop->audioDevices();
  devices.setRecordingClients({{13, 800, 1, "meeting", true}});
  auto monitor = MicMonitor::start(sim_.platform.audioCapture, scheduler_, kOwnPid);
  scheduler_->runUntilIdle();
  EXPECT_EQ(monitor->snapshot(), (MicSnapshot{true, "ok"}));
  sim_.desktop->setFailure("audioCapture.sources", base::Error{"down", "The sound server went away"});
  scheduler_->advance(3s);
  EXPECT_EQ(monitor->snapshot(), (MicSnapshot{true, "error"}));  // the last list is kept
  sim_.desktop->setFailure("audioCapture.sources", std::nullopt);
  scheduler_->advance(3s);
  EXPECT_EQ(monitor->snapshot().health, "ok");
}

TEST_F(MicActivity, OneMonitorServesEveryRecordingUntilTheLastEnds) {
  std::weak_ptr<MicMonitor> first;
  {
    auto a = MicMonitor::shared([&] { return sim_.platform.audioCapture; });
    auto b = MicMonitor::shared([&] { return sim_.platform.audioCapture; });
    EXPECT_EQ(a, b);
    first = a;
  }
  // Its queue may still be finishing a read that holds it for a moment.
  for (int i = 0; i < 5000 && !first.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(first.expired());
  auto again = MicMonitor::shared([&] { return sim_.platform.audioCapture; });
  EXPECT_NE(again, nullptr);
}

}  // namespace
}  // namespace glimpse
