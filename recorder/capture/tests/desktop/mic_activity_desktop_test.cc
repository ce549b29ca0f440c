// Microphone use against a private PulseAudio daemon and this machine's
// processes: a program that starts recording is seen holding the
// microphone, by its application, and its end is noticed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/native/proc_processes.h"
#include "platform/native/pulse_audio_capture.h"
#include "plenum/capture/mic_activity_detector.h"
#include "testing/pulse_audio_server.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

TEST(MicActivityDesktop, ARecordingProgramIsSeenHoldingTheMicrophoneUntilItEnds) {
  qmtest::PulseAudioServer::Options options;
  options.sineSources = {{"mic", 440, 48000}};
  qmtest::PulseAudioServer server(options);

  CaptureEnvironment environment;
  environment.logContext = std::make_shared<LogContext>(nullptr, nullptr);
  environment.audio = std::make_shared<platform::native::PulseAudioCapture>();
  environment.processes = std::make_shared<platform::native::ProcProcesses>();
  auto hal = MicHalMonitor::create(environment);

  auto program = server.startRecordingProgram("mic");
  auto process = environment.processes->process(program->pid());
  ASSERT_TRUE(process.has_value());
  const std::string application = process->applicationId;  // pacat, which parec is

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<bool, bool>> transitions;
  auto detector = MicActivityDetector::create(environment, {nullptr, hal, false, nullptr}, "Test", application);
  detector->setStateChangeCallback([&](bool previous, bool current) {
    std::lock_guard lock(mutex);
    transitions.emplace_back(previous, current);
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, qmtest::kStepLimit, [&] { return !transitions.empty(); }));
  }
  EXPECT_TRUE(detector->isMicOn());
  EXPECT_TRUE(detector->isHealthy());

  program.reset();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, qmtest::kStepLimit, [&] { return transitions.size() >= 2; }));
  EXPECT_EQ(transitions, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
  EXPECT_FALSE(detector->isMicOn());
}

}  // namespace
}  // namespace plenum
