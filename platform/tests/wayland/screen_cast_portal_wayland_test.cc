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

TEST(ScreenCastPortal, GnomesDialogIsAnsweredWithKeysAndTheStreamShowsTheWindow) {
  qmtest::DesktopSession session(
      {.compositor = qmtest::DesktopSession::Compositor::gnomeShell, .accessibility = true});
  qmtest::TempDir folder;
  qmtest::PipeWireService pipewire(session, folder.path());
  ASSERT_TRUE(pipewire.ready()) << pipewire.log();
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Red", "640", "400", "ff0000"},
                                {{"GDK_BACKEND", "wayland"}}, folder / "window.txt");
  WaylandScreenCapture capture({.busAddress = session.busAddress(), .choiceTimeout = 120s});
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return capture.screenCastAvailable(); }));

  CentreColour picture;
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::window;
  filter.describedWindow = DescribedWindow{window.pid(), "Red", std::nullopt};
  ScreenCaptureConfiguration configuration;
  configuration.width = 640;
  configuration.height = 400;
  auto stream =
      capture.createStream(filter, configuration, picture.handler(), [](const std::optional<base::Error>&) {});
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  std::promise<base::Status> outcome;
  (*stream)->startAsync([&](const base::Status& started) { outcome.set_value(started); });
  auto answered = outcome.get_future();

  ASSERT_TRUE(qmtest::shareFirstWindowInScreenCastDialog(session, QM_PRESS_BUTTON)) << "no dialog";
  ASSERT_EQ(answered.wait_for(qmtest::kStepLimit), std::future_status::ready) << "the dialog was not answered";
  const base::Status started = answered.get();
  ASSERT_TRUE(started.ok()) << started.error().message;
  const bool red = picture.becomesRed(qmtest::kStepLimit);
  EXPECT_TRUE(red) << picture.describe();
  (void)(*stream)->stop();
}

// Within one recording a capture started again takes up the window the user
// already chose, on GNOME's own PipeWire node: no second dialog.
TEST(ScreenCastPortal, ARestartWithinTheRecordingShowsTheWindowWithoutAskingAgain) {
  qmtest::DesktopSession session(
      {.compositor = qmtest::DesktopSession::Compositor::gnomeShell, .accessibility = true});
  qmtest::TempDir folder;
  qmtest::PipeWireService pipewire(session, folder.path());
  ASSERT_TRUE(pipewire.ready()) << pipewire.log();
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Red", "640", "400", "ff0000"},
                                {{"GDK_BACKEND", "wayland"}}, folder / "window.txt");
  WaylandScreenCapture capture({.busAddress = session.busAddress(), .choiceTimeout = 120s});
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return capture.screenCastAvailable(); }));
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::window;
  filter.describedWindow = DescribedWindow{window.pid(), "Red", std::nullopt};
  filter.grants = capture.newGrants();
  ScreenCaptureConfiguration configuration;
  configuration.width = 640;
  configuration.height = 400;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "restart");
    CentreColour picture;
    auto stream =
        capture.createStream(filter, configuration, picture.handler(), [](const std::optional<base::Error>&) {});
    ASSERT_TRUE(stream.ok()) << stream.error().message;
    std::promise<base::Status> outcome;
    (*stream)->startAsync([&](const base::Status& started) { outcome.set_value(started); });
    auto answered = outcome.get_future();
    if (start == 0) {
      ASSERT_TRUE(qmtest::shareFirstWindowInScreenCastDialog(session, QM_PRESS_BUTTON)) << "no dialog";
    }
    ASSERT_EQ(answered.wait_for(qmtest::kStepLimit), std::future_status::ready) << "the start was not answered";
    const base::Status started = answered.get();
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_TRUE(picture.becomesRed(qmtest::kStepLimit)) << picture.describe();
    (void)(*stream)->stop();
  }
}

}  // namespace
}  // namespace platform::native
