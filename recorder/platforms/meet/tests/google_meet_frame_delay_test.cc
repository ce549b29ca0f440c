// The Meet windows' frame delay: frames leave five behind, in order, and
// whatever may show another tab or a window in change leaves black. Each
// case is a script of events and the frames that leave, in order: 'o' as
// captured, 'b' black. Where the recorder reads which tab shows, frames past
// the five wait for a read that saw the Meet tab.
#include "plenum/meet/google_meet_frame_delay.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "capture_test_support.h"

namespace plenum {
namespace {

constexpr const char* kFrameDelayCategory = "GoogleMeetMeetingRecorder";

struct SentFrame {
  bool black = false;
  std::int64_t timestampNs = 0;
  PixelFormat format = PixelFormat::bgra;
};

class RecordingOutput final : public GoogleMeetFrameDelay::Output {
 public:
  bool routesVideo() const override { return routing; }
  // Like the router, drops what arrives once routing stopped.
  void sendMixedVideo(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t) override {
    if (!routing) return;
    const bool black = frame.baseAddress && frame.dataSize > 0 &&
                       std::all_of(frame.baseAddress, frame.baseAddress + frame.height * frame.bytesPerRow,
                                   [](std::uint8_t byte) { return byte == 0; });
    sent.push_back({black, timestampNs, frame.format});
  }
  bool routing = true;
  std::vector<SentFrame> sent;
};

GoogleMeetWindow window(GoogleMeetWindow::Kind kind) { return {kind, nullptr}; }
const std::vector<GoogleMeetWindow> kMain{window(GoogleMeetWindow::Kind::main)};
const std::vector<GoogleMeetWindow> kPopout{window(GoogleMeetWindow::Kind::popout)};
const std::vector<GoogleMeetWindow> kNone{};

class FrameDelayTest : public ::testing::Test {
 protected:
  // Capture times before the first event stay positive.
  FrameDelayTest() { scene.scheduler.advance(std::chrono::seconds(1)); }

  // A 2×2 picture whose pixels are all grey.
  static HeldVideoFrame picture() {
    auto pixels = std::make_shared<platform::PixelBuffer>(2, 2);
    std::fill_n(const_cast<std::uint8_t*>(pixels->data()), pixels->bytesPerRow() * 2, 0x80);
    return *HeldVideoFrame::of(pixels);
  }

  void changeWindows(const std::vector<GoogleMeetWindow>& after, bool isOnMeetTab) {
    const auto change = GoogleMeetWindowChange::between(windows, after);
    windows = after;
    delay->windowsChanged(change);
    delay->capturersRestarted(change, isOnMeetTab);
  }

  // f frame, h tab hidden, v tab visible, p tab pending, P into the pop-out,
  // M back to the main window, N pop-out closed while another tab shows,
  // R capture restart on the main window while another tab shows, d drain,
  // r a read of the browser's windows begins, c it saw the Meet tab.
  // Each frame takes 50 ms and arrives `captureLag` after its capture.
  std::string run(const std::string& script) {
    for (char event : script) {
      switch (event) {
        case 'f':
          delay->push(picture(), capturedNs(), 50);
          scene.scheduler.advance(std::chrono::milliseconds(50));
          break;
        case 'r': readStart = scene.scheduler.monotonicNow(); break;
        case 'c': delay->tabConfirmed(readStart); break;
        case 'h': delay->tabVisibilityChanged(false); break;
        case 'v': delay->tabVisibilityChanged(true); break;
        case 'p': delay->tabVisibilityPending(); break;
        case 'P': changeWindows(kPopout, true); break;
        case 'M': changeWindows(kMain, true); break;
        case 'N': changeWindows(kNone, false); break;
        case 'R': delay->capturersRestarted(GoogleMeetWindowChange::between(kMain, kMain), false); break;
        case 'd': delay->drain(); break;
        default: ADD_FAILURE() << "unknown event " << event;
      }
      scene.scheduler.runUntilIdle();
    }
    std::string left;
    std::int64_t previous = -1;
    for (const auto& frame : output->sent) {
      EXPECT_GT(frame.timestampNs, previous) << "frames leave in capture order";
      previous = frame.timestampNs;
      left += frame.black ? 'b' : 'o';
    }
    return left;
  }

  test::CaptureScene scene;
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
  std::shared_ptr<GoogleMeetFrameDelay> makeDelay() {
    return GoogleMeetFrameDelay::create(scene.scheduler.makeQueue("google-meet-frame-buffer"), output,
                                        scene.logger(kFrameDelayCategory), &scene.scheduler);
  }

  std::shared_ptr<GoogleMeetFrameDelay> delay = makeDelay();
  // When the frame arriving now was captured, on the monotonic clock.
  std::int64_t capturedNs() const {
    const auto captured = scene.scheduler.monotonicNow().time_since_epoch() - captureLag;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(captured).count();
  }

  std::vector<GoogleMeetWindow> windows = kMain;
  std::chrono::milliseconds captureLag{0};
  base::MonotonicTime readStart;
};

TEST_F(FrameDelayTest, FramesLeaveFiveBehindAndBlackWhileAnotherTabMayShow) {
  const struct {
    const char* script;
    const char* left;
  } cases[] = {
      {"ffff", ""},                                  // fewer than five: nothing leaves
      {"fffffff", "oo"},                             // five behind, as captured
      {"fffhfffffff", "bbbbb"},                      // hidden: what was buffered and all after
      {"fffffhfvffffffff", "bbbbbbbbo"},             // return: the flushes, then two more, then clear
      {"fffpfffffff", "bbbbb"},                      // pending blanks like hidden
      {"ffffPffffffffffffff", "bbbbbbbbbbbbo"},      // into the pop-out: flush, then eight
      {"Pfffffffffffffhffffffvff", "bbbbbbbboooooooo"},  // tab signals ignored in the pop-out
      {"PffffffffffffffMffffffff", "bbbbbbbboooooobbo"},  // back to the main window: two, then clear
      {"PffffffffffffNfffffff", "bbbbbbbooooobb"},  // pop-out gone, Meet tab hidden: blanking
      {"hfffffRfffff", "bbbbb"},                     // a restart keeps another tab black
      {"ffffffffhfffvfffffffd", "ooobbbbbbbbbbooooo"},  // drain after the countdown: as captured
      {"fffhffd", "bbbbb"},                          // drain while hidden: black
  };
  for (const auto& c : cases) {
    output->sent.clear();
    delay = makeDelay();
    windows = kMain;
    EXPECT_EQ(run(c.script), c.left) << c.script;
  }
}

// A tab switch that no title change told is learnt at the next read of the
// browser's windows, however late that comes: until a read begun after a
// frame arrived has seen the Meet tab, the frame stays.
TEST_F(FrameDelayTest, FramesPastFiveWaitForAReadThatSawTheMeetTab) {
  const std::string sixtyOne(61, 'f');
  const struct {
    std::string script;
    const char* left;
  } cases[] = {
      {"rcfffffff", ""},                   // arrived after the read: they wait
      {"rcfffffffrc", "oo"},               // a later read lets them go, five stay
      {"rcffffffffffh", "bbbbbbbbbb"},     // the switch learnt at a read: all black
      {"rcfffffffrfffc", "ooooo"},         // only what arrived before the read
      {"ffffffff", "ooo"},                 // before any read: five behind
      {"rc" + sixtyOne, "o"},              // sixty wait at most
      {"rcPfffffffffffff", "bbbbbbbb"},    // the pop-out waits for no read
      {"rcfffhfffffff", "bbbbb"},          // nor does a blanked recording
      {"rcffffffffd", "oooooooo"},         // the end sends what waits
  };
  for (const auto& c : cases) {
    output->sent.clear();
    delay = makeDelay();
    windows = kMain;
    EXPECT_EQ(run(c.script), c.left) << c.script;
  }
}

// A loaded capture pipeline hands frames on late: those captured before the
// return was told may still show the other tab, however late they arrive,
// and leave black; the two after the return count from the first frame
// captured after it.
TEST_F(FrameDelayTest, FramesCapturedBeforeTheReturnLeaveBlackHoweverLateTheyArrive) {
  // Five frames, away, eight frames, back, sixteen frames: the thirteen
  // before the return and the frames captured before it leave black.
  const std::string script = "fffffhffffffffvffffffffffffffff";
  for (int lagFrames = 0; lagFrames <= 6; ++lagFrames) {
    output->sent.clear();
    delay = makeDelay();
    windows = kMain;
    captureLag = std::chrono::milliseconds(50 * lagFrames);
    const std::size_t black = 13 + lagFrames + GoogleMeetFrameDelay::kBlankFramesAfterReturn;
    EXPECT_EQ(run(script), std::string(black, 'b') + std::string(13 + 11 - black, 'o')) << "lag of " << lagFrames;
  }
  // Nor does a window change let them go as captured.
  output->sent.clear();
  delay = makeDelay();
  captureLag = std::chrono::milliseconds(150);
  EXPECT_EQ(run("fffhffvffM"), "bbbbbbb");
  EXPECT_EQ(run("ffffffff"), "bbbbbbbbbb");  // the last stale frame, then two more
  EXPECT_EQ(run("f"), "bbbbbbbbbbo");
}

TEST_F(FrameDelayTest, DrainSendsTheHeldFramesBeforeRoutingStops) {
  const struct {
    const char* script;
    const char* left;
  } cases[] = {
      {"fff", "ooo"},   // as captured
      {"hfff", "bbb"},  // another tab shows: black
      {"vfff", "bbo"},  // the countdown after a return goes on
  };
  for (const auto& c : cases) {
    output->sent.clear();
    output->routing = true;
    delay = makeDelay();
    EXPECT_EQ(run(c.script), "") << c.script;
    delay->drain();
    output->routing = false;  // the recording's end stops routing next
    EXPECT_EQ(run(""), c.left) << c.script;
  }
}

TEST_F(FrameDelayTest, TabSignalsAreLoggedAndSetTheMeetTab) {
  run("fffh");
  EXPECT_FALSE(delay->isOnMeetTab());
  run("v");
  EXPECT_TRUE(delay->isOnMeetTab());
  EXPECT_TRUE(scene.logged(kFrameDelayCategory, "I Tab switch AWAY from Meet - flushing 3 buffered frames with blanking, "
                                      "setting blankFrames=true"));
  EXPECT_TRUE(scene.logged(kFrameDelayCategory, "I Tab switch BACK to Meet - flushing 0 buffered frames, setting "
                                      "blankFrames=false with 2 safety frames"));
  run("P");
  EXPECT_TRUE(scene.logged(kFrameDelayCategory, "I updateMainWindows: New capturers started, blankFrames=false with 8 safety "
                                      "frames (transitioningToPIP: true, transitioningToRegularWindow: false, "
                                      "hasMainWindow: false, isOnMeetTab: true)"));
}

TEST_F(FrameDelayTest, NothingIsKeptOrSignalledWhileVideoIsNotRouted) {
  output->routing = false;
  EXPECT_EQ(run("fffffffh"), "");
  output->routing = true;
  EXPECT_EQ(run("fffff"), "");
  EXPECT_TRUE(delay->isOnMeetTab());
}

TEST_F(FrameDelayTest, AFrameWithoutAKnownBlackIsDroppedNotSentAsCaptured) {
  HeldVideoFrame odd = picture();
  odd.view.format = PixelFormat::other;
  delay->push(odd, 0, 50);
  run("ffffh");
  EXPECT_EQ(run(""), "bbbb");
  EXPECT_TRUE(std::none_of(output->sent.begin(), output->sent.end(),
                           [](const SentFrame& f) { return f.format == PixelFormat::other; }));
  EXPECT_TRUE(scene.logged(kFrameDelayCategory, "E Failed to create black frame, skipping frame"));
}

}  // namespace
}  // namespace plenum
