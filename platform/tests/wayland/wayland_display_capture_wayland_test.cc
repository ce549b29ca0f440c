// A whole display captured on a Wayland desktop (headless mutter, PipeWire):
// the picture comes through the compositor's screen cast and shows the
// compositor's own clients, which XWayland's picture of the screen leaves
// out. The compositor's service stands for the portal here, whose dialog
// nobody can answer.

#include <gtest/gtest.h>

#include "centre_colour.h"
#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"
#include "testing/file_lines.h"
#include "testing/pipewire_service.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

TEST(WaylandDisplayCapture, TheDisplaysPictureShowsTheCompositorsOwnWindows) {
  qmtest::DesktopSession session({.compositor = qmtest::DesktopSession::Compositor::mutter});
  qmtest::TempDir folder;
  qmtest::PipeWireService pipewire(session, folder.path());
  ASSERT_TRUE(pipewire.ready()) << pipewire.log();
  // A native Wayland window, red, as large as the screen allows.
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Red", "1280", "800", "ff0000"},
                                {{"GDK_BACKEND", "wayland"}}, folder / "window.txt");

  WaylandScreenCapture capture({.service = WaylandScreenCapture::Service::compositor});
  auto content = capture.shareableContent();
  ASSERT_TRUE(content.ok()) << content.error().message;
  ASSERT_FALSE(content->displays.empty());

  CentreColour picture;
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::display;
  filter.displayId = content->displays.front().id;
  ScreenCaptureConfiguration configuration;
  configuration.width = 640;
  configuration.height = 400;
  auto stream =
      capture.createStream(filter, configuration, picture.handler(), [](const std::optional<base::Error>&) {});
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  const auto started = (*stream)->start();
  ASSERT_TRUE(started.ok()) << started.error().message << "\n" << pipewire.log();
  // The window may map after the stream started: the picture follows.
  const bool red = picture.becomesRed(qmtest::kStepLimit);
  EXPECT_TRUE(red) << picture.describe() << "\n--- the window's output:\n" << qmtest::fileText(folder / "window.txt");
  (void)(*stream)->stop();
}

}  // namespace
}  // namespace platform::native
