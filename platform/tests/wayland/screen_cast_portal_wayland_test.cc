// GNOME's own screen-cast portal (xdg-desktop-portal with GNOME's backend,
// on a headless gnome-shell, PipeWire): the capture of a native Wayland
// window asks the user in the portal's dialog, and the keys a user would
// press there (sent through the compositor's remote desktop, as a keyboard's
// keys) answer it: the stream starts and shows the window. (GNOME's
// portal of Debian 12 hands back no restore token for a window shared by a
// program outside a sandbox: each capture asks again.)

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../log_lines.h"
#include "centre_colour.h"
#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"
#include "testing/screen_cast_dialog.h"
#include "testing/pipewire_service.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

// GNOME's desktop with PipeWire and a red native Wayland window.
class ScreenCastPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pipewire.ready()) << pipewire.log();
    ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return capture.screenCastAvailable(); }));
  }

  ScreenCaptureFilter redWindow() const {
    ScreenCaptureFilter filter;
    filter.kind = ScreenCaptureFilter::Kind::window;
    filter.describedWindow = DescribedWindow{window.pid(), "Red", std::nullopt};
    return filter;
  }

  // A capture of `filter` into `picture` started, the portal's dialog
  // answered with keys when `dialogExpected`.
  void start(const ScreenCaptureFilter& filter, CentreColour& picture, bool dialogExpected,
             std::unique_ptr<ScreenCaptureStream>& stream) {
    ScreenCaptureConfiguration configuration;
    configuration.width = 640;
    configuration.height = 400;
    auto created =
        capture.createStream(filter, configuration, picture.handler(), [](const std::optional<base::Error>&) {});
    ASSERT_TRUE(created.ok()) << created.error().message;
    stream = std::move(*created);
    std::promise<base::Status> outcome;
    stream->startAsync([&](const base::Status& started) { outcome.set_value(started); });
    auto answered = outcome.get_future();
    if (dialogExpected) {
      ASSERT_TRUE(qmtest::shareFirstWindowInScreenCastDialog(session, QM_FOCUSED_ELEMENT));
    }
    ASSERT_EQ(answered.wait_for(qmtest::kStepLimit), std::future_status::ready) << "the start was not answered";
    const base::Status started = answered.get();
    ASSERT_TRUE(started.ok()) << started.error().message;
  }

  // What the capture noted on its own (a source asked again for its picture).
  std::string logged() {
    std::string text;
    for (const auto& line : log->lines()) text += "\n" + line;
    return text;
  }

  qmtest::DesktopSession session{{.compositor = qmtest::DesktopSession::Compositor::gnomeShell, .accessibility = true}};
  qmtest::TempDir folder;
  qmtest::PipeWireService pipewire{session, folder.path()};
  qmtest::SpawnedProgram window{session, "/usr/bin/python3",
                                std::vector<std::string>{QM_COLOUR_WINDOW, "Red", "640", "400", "ff0000"},
                                std::map<std::string, std::string>{{"GDK_BACKEND", "wayland"}}, folder / "window.txt"};
  std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
  WaylandScreenCapture capture{{.busAddress = session.busAddress(), .choiceTimeout = 120s, .log = log}};
};

TEST_F(ScreenCastPortal, GnomesDialogIsAnsweredWithKeysAndTheStreamShowsTheWindow) {
  CentreColour picture;
  std::unique_ptr<ScreenCaptureStream> stream;
  ASSERT_NO_FATAL_FAILURE(start(redWindow(), picture, true, stream));
  EXPECT_TRUE(picture.becomesRed(qmtest::kStepLimit)) << picture.describe() << logged();
  (void)stream->stop();
}

// Within one recording a capture started again takes up the window the user
// already chose, on GNOME's own PipeWire node: no second dialog.
TEST_F(ScreenCastPortal, ARestartWithinTheRecordingShowsTheWindowWithoutAskingAgain) {
  ScreenCaptureFilter filter = redWindow();
  filter.grants = capture.newGrants();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "first start" : "restart");
    CentreColour picture;
    std::unique_ptr<ScreenCaptureStream> stream;
    ASSERT_NO_FATAL_FAILURE(start(filter, picture, attempt == 0, stream));
    EXPECT_TRUE(picture.becomesRed(qmtest::kStepLimit)) << picture.describe() << logged();
    (void)stream->stop();
  }
}

}  // namespace
}  // namespace platform::native
