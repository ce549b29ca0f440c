// The meeting-window capturer under Xvfb with a private PulseAudio daemon:
// a GTK test application's window captured at the capture output size,
// frames in order with rising capture times, the computer's audio beside
// them, and a window update moving capture to another window once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/native/pulse_audio_capture.h"
#include "platform/native/x11_screen_capture.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "listed_window.h"
#include "testing/desktop_session.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

using test::ListedWindow;
using test::shownWindow;

class Collector final : public MeetingAppMediaCapturerDelegate {
 public:
  void handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                              std::int64_t) override {
    std::lock_guard lock(mutex_);
    const std::uint8_t* centre = frame->data() + (frame->height() / 2) * frame->bytesPerRow() + frame->width() * 2;
    frames_.push_back({frame->width(), frame->height(), timestampNs, centre[0], centre[2]});
    changed_.notify_all();
  }
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr lease, std::int64_t, std::int64_t) override {
    std::lock_guard lock(mutex_);
    audioFrames_ += lease->buffer().frameLength();
    lease->release();
    changed_.notify_all();
  }
  struct Frame {
    int width, height;
    std::int64_t timestampNs;
    int blue, red;
  };
  // Waits until a frame shows mostly `red` or blue in its centre.
  bool waitForColour(bool red) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, qmtest::kStepLimit, [&] {
      return !frames_.empty() && (red ? frames_.back().red > 200 && frames_.back().blue < 50
                                      : frames_.back().blue > 200 && frames_.back().red < 50);
    });
  }
  bool waitForAudio(std::uint64_t frames) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, qmtest::kStepLimit, [&] { return audioFrames_ >= frames; });
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::uint64_t audioFrames_ = 0;
};

TEST(MeetingWindowCapture, CapturesATestApplicationsWindowAndFollowsAWindowUpdate) {
  qmtest::DesktopSession::Options desktopOptions;
  desktopOptions.screen = "1920x1200x24";
  qmtest::DesktopSession session(desktopOptions);
  qmtest::PulseAudioServer::Options audioOptions;
  audioOptions.sinks = {{"speakers", 48000, 2}};
  qmtest::PulseAudioServer audio(audioOptions);
  audio.playTone("speakers", 500);
  qmtest::SpawnedProgram red(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Meeting", "960", "540", "ff0000"});
  qmtest::SpawnedProgram blue(session, "/usr/bin/python3",
                              {QM_COLOUR_WINDOW, "Other Meeting", "640", "480", "0000ff", "0", "1100", "600"});

  CaptureEnvironment environment;
  environment.logContext = std::make_shared<LogContext>(nullptr, nullptr);
  environment.audio = std::make_shared<platform::native::PulseAudioCapture>();
  environment.screen = std::make_shared<platform::native::X11ScreenCapture>();
  environment.bufferPool = AudioPCMBufferPool::create(environment.logger("AudioPCMBufferPool"));
  auto meeting = shownWindow(*environment.screen, "Meeting");
  auto other = shownWindow(*environment.screen, "Other Meeting");
  ASSERT_TRUE(meeting && other);

  auto collector = std::make_shared<Collector>();
  MeetingAppMediaCapturer capturer(environment, std::make_shared<ListedWindow>(*meeting), collector, "meeting-1",
                                   false, true);
  capturer.start();
  ASSERT_TRUE(collector->waitForColour(true));
  ASSERT_TRUE(collector->waitForAudio(48000 / 2));
  auto frames = collector->frames();
  EXPECT_EQ(frames.back().width, 1280);  // a 16:9 window: 1280 x 720
  EXPECT_EQ(frames.back().height, 720);
  for (std::size_t i = 1; i < frames.size(); ++i) ASSERT_GT(frames[i].timestampNs, frames[i - 1].timestampNs);

  capturer.updateWindow(std::make_shared<ListedWindow>(*other));
  ASSERT_TRUE(collector->waitForColour(false));
  frames = collector->frames();
  for (std::size_t i = 1; i < frames.size(); ++i) ASSERT_GT(frames[i].timestampNs, frames[i - 1].timestampNs);
  capturer.end();
  const std::size_t ended = collector->frames().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(collector->frames().size(), ended);
}

}  // namespace
}  // namespace plenum
