// Switching the Meet call's window to another tab blanks the recorded
// frames, and switching back shows the call again, in real Chromium on a
// private desktop: the window captured through X11, the tab switches heard
// as the browser's title changes over AT-SPI, the frames held back in the
// recording's frame delay. The frames reach the delay half a second after
// their capture, as from a loaded machine's capture (seen 170 ms late), so
// frames of the other tab are still on their way when the return is told.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "base/serial_queue.h"
#include "native_toolkit.h"
#include "platform/native/native_platform.h"
#include "platform/system_log.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/capture_window.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/logging/log_context.h"
#include "plenum/meet/google_meet_frame_delay.h"
#include "plenum/meet/google_meet_top_level_scraper.h"
#include "plenum/meet/meet_title_observer.h"
#include "testing/chromium_browser.h"
#include "testing/desktop_session.h"
#include "testing/listed_processes.h"
#include "testing/meet_stand_in.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr char kMeetingUrl[] = "https://meet.google.com/abc-defg-hij";

// The call, all red, with a button that opens the notes in a new tab.
constexpr char kBlankingCallPage[] = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<body style="margin:0; background:#ff0000; height:100vh">
<main id="call"><button id="notes" aria-label="Open notes" onclick="window.open('/notes', '_blank')">notes</button></main>
</body>
)html";


// Log lines, kept to explain a failure.
class KeptLog final : public platform::SystemLog {
 public:
  void write(platform::LogLevel, std::string_view, std::string_view category, std::string_view message) override {
    std::lock_guard lock(mutex_);
    text_ += std::string(category) + ": " + std::string(message) + "\n";
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

enum class Shown { call, other, black, unknown };

Shown shownBy(const VideoFrame& frame) {
  const std::uint8_t* centre = frame.baseAddress + (frame.height / 2) * frame.bytesPerRow + (frame.width / 2) * 4;
  const int blue = centre[0], green = centre[1], red = centre[2];
  if (red < 10 && green < 10 && blue < 10) return Shown::black;
  if (red > 200 && blue < 60) return Shown::call;
  if (blue > 200 && red < 60) return Shown::other;
  return Shown::unknown;
}

// What leaves the frame delay, by what it shows.
class ShownFrames final : public GoogleMeetFrameDelay::Output {
 public:
  bool routesVideo() const override { return true; }
  void sendMixedVideo(const VideoFrame& frame, std::int64_t, std::int64_t) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(shownBy(frame));
  }
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

// The capturer's frames into the delay, in order, each kCaptureLag after
// it came; the window's sound is let go.
class LateIntoDelay final : public MeetingAppMediaCapturerDelegate {
 public:
  static constexpr auto kCaptureLag = 500ms;

  explicit LateIntoDelay(std::shared_ptr<GoogleMeetFrameDelay> delay) : delay_(std::move(delay)) {}
  void handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                              std::int64_t durationNs) override {
    auto held = HeldVideoFrame::of(std::move(frame));
    if (!held) return;
    {
      std::lock_guard lock(mutex_);
      onTheirWay_.push_back({std::move(*held), timestampNs, durationNs});
    }
    lag_.asyncAfter(kCaptureLag, [this] {
      std::unique_lock lock(mutex_);
      Late oldest = std::move(onTheirWay_.front());
      onTheirWay_.pop_front();
      lock.unlock();
      delay_->push(std::move(oldest.frame), oldest.timestampNs, oldest.durationNs);
    });
  }
  void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr lease, std::int64_t, std::int64_t) override {
    if (lease) lease->release();
  }
  // After the capture ended: what is on its way stays there.
  void shutdown() { lag_.shutdown(); }

 private:
  struct Late {
    HeldVideoFrame frame;
    std::int64_t timestampNs;
    std::int64_t durationNs;
  };
  const std::shared_ptr<GoogleMeetFrameDelay> delay_;
  std::mutex mutex_;
  std::deque<Late> onTheirWay_;
  base::SerialQueue lag_{"capture-lag"};  // last: ends first
};

std::size_t countOf(const std::vector<Shown>& shown, std::size_t from, Shown what) {
  return static_cast<std::size_t>(std::count(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.end(), what));
}

TEST(MeetTabBlankingInChromium, AnotherTabIsRecordedBlackAndTheCallShowsAgainOnReturn) {
  qmtest::TempDir dir;
  qmtest::MeetStandInSite meet(kBlankingCallPage);
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::PulseAudioServer::Options audioOptions;
  audioOptions.sinks = {{"speakers", 48000, 2}};
  qmtest::PulseAudioServer audio(audioOptions);
  qmtest::ChromiumBrowser chromium{session,
                                   {.userDataDir = dir / "profile",
                                    .url = kMeetingUrl,
                                    .loopbackHosts = {{meet.server().host(), meet.server().port()}},
                                    .extraArguments = {"--disable-popup-blocking"}}};
  ASSERT_GT(chromium.pid(), 0);
  const int pid = chromium.pid();

  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  auto processes = std::make_shared<qmtest::ListedProcesses>();
  processes->add(pid, "chromium");
  auto toolkit = test::nativeToolkit(platform, processes);
  auto& scraping = toolkit->scraping();

  std::optional<GoogleMeetTopLevelScraper::SelectedTabWindow> call;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    call = GoogleMeetTopLevelScraper::findGoogleMeetWindowBySelectedTab(scraping, pid);
    return call.has_value();
  })) << "no window with the Meet tab selected";

  auto kept = std::make_shared<KeptLog>();
  auto log = std::make_shared<LogContext>(kept, nullptr);
  const PlenumLogger logger(log, std::string(kPlenumSubsystem), "GoogleMeetMeetingRecorder");
  auto shown = std::make_shared<ShownFrames>();
  auto delay = GoogleMeetFrameDelay::create(std::make_shared<base::SerialQueue>("google-meet-frame-buffer"), shown,
                                            logger);

  // The detector's part: a title change may be a tab switch (blank at
  // once), then the window is read to tell which tab shows.
  auto resolve = std::make_shared<base::SerialQueue>("tab-resolution");
  std::atomic<int> switches{0};
  auto window = call->window;
  auto observer = MeetTitleObserver::start(*platform.accessibility, pid, logger, [&](const platform::AXElement&) {
    delay->tabVisibilityPending();
    resolve->async([&, window] {
      delay->tabVisibilityChanged(showsMeetCall(readTabEvidence(*window), std::string(kMeetingUrl)));
      ++switches;
    });
  });
  ASSERT_TRUE(observer);

  CaptureEnvironment environment;
  environment.logContext = log;
  environment.audio = platform.audioCapture;
  environment.screen = platform.screenCapture;
  environment.bufferPool = AudioPCMBufferPool::create(environment.logger("AudioPCMBufferPool"));
  auto into = std::make_shared<LateIntoDelay>(delay);
  auto capturer = std::make_shared<MeetingAppMediaCapturer>(environment, captureWindowOf(window->element()), into,
                                                            "meeting-1", false, false);
  capturer->start();

  // The call shows.
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return countOf(shown->shown(), 0, Shown::call) >= 10; }))
      << "no frame of the call: " << shown->shown().size() << " frames, " << countOf(shown->shown(), 0, Shown::black)
      << " black, " << countOf(shown->shown(), 0, Shown::unknown) << " unknown; window id "
      << window->getCGWindowId().value_or(0) << "\n" << kept->text();

  // Another tab: once the switch is told, every frame leaving is black.
  // A button is looked for until the browser's tree shows it.
  const auto button = [&](const std::string& title) {
    std::shared_ptr<AXUIWrapper> found;
    qmtest::waitUntil(qmtest::kStepLimit, [&] {
      found = scraping.findElement(window, "", UiElementSelector::eq("AXTitle", title), 40);
      return found != nullptr;
    });
    return found;
  };
  const auto notes = button("Open notes");
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->performAction("AXPress"));
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return !delay->isOnMeetTab(); })) << "the tab switch was not heard";
  const std::size_t away = shown->shown().size();
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return shown->shown().size() >= away + 20; }));
  const auto whileAway = shown->shown();
  EXPECT_EQ(countOf(whileAway, away, Shown::other), 0u) << "another tab's frames reached the recording";
  EXPECT_EQ(countOf(whileAway, away, Shown::call), 0u);
  EXPECT_GE(countOf(whileAway, away, Shown::black), 20u);
  EXPECT_EQ(countOf(whileAway, 0, Shown::other), 0u) << "another tab's frames slipped out before the switch was heard";

  // Back to the call's tab: the call shows again.
  const auto close = button("Close notes");
  ASSERT_TRUE(close);
  EXPECT_TRUE(close->performAction("AXPress"));
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return delay->isOnMeetTab(); })) << "the return was not heard";
  const std::size_t back = shown->shown().size();
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return countOf(shown->shown(), back, Shown::call) >= 10; }))
      << "the call does not show again";
  EXPECT_EQ(countOf(shown->shown(), back, Shown::other), 0u) << "frames of the other tab left after the return";
  EXPECT_EQ(countOf(shown->shown(), 0, Shown::other), 0u) << "another tab's frames reached the recording";

  capturer->end();
  into->shutdown();
  observer.reset();
  resolve->shutdown();
  toolkit->shutdown();
}

}  // namespace
}  // namespace plenum
