// A whole display captured on a Wayland desktop (headless mutter, PipeWire):
// the picture comes through the compositor's screen cast and shows the
// compositor's own clients, which XWayland's picture of the screen leaves
// out. The compositor's service stands for the portal here, whose dialog
// nobody can answer.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

TEST(WaylandDisplayCapture, TheDisplaysPictureShowsTheCompositorsOwnWindows) {
  qmtest::DesktopSession session({.compositor = qmtest::DesktopSession::Compositor::mutter});
  qmtest::TempDir folder;
  qmtest::SpawnedProgram pipewire(session, "/usr/bin/pipewire", {}, {}, folder / "pipewire.txt");
  qmtest::SpawnedProgram wireplumber(session, "/usr/bin/wireplumber", {}, {}, folder / "wireplumber.txt");
  // A native Wayland window, red, as large as the screen allows.
  qmtest::SpawnedProgram window(session, "/usr/bin/python3", {QM_COLOUR_WINDOW, "Red", "1280", "800", "ff0000"},
                                {{"GDK_BACKEND", "wayland"}}, folder / "window.txt");

  WaylandScreenCapture capture({.service = WaylandScreenCapture::Service::compositor});
  auto content = capture.shareableContent();
  ASSERT_TRUE(content.ok()) << content.error().message;
  ASSERT_FALSE(content->displays.empty());

  std::mutex mutex;
  ScreenColour centre;
  std::atomic<int> frames{0};
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::display;
  filter.displayId = content->displays.front().id;
  ScreenCaptureConfiguration configuration;
  configuration.width = 640;
  configuration.height = 400;
  auto stream = capture.createStream(
      filter, configuration,
      [&](const CapturedFrame& frame) {
        if (frame.status != CapturedFrameStatus::complete || !frame.image) return;
        const auto& image = *frame.image;
        const std::uint8_t* pixel =
            image.data() + (image.height() / 2) * image.bytesPerRow() + (image.width() / 2) * 4;
        std::lock_guard lock(mutex);
        centre = ScreenColour{pixel[2], pixel[1], pixel[0]};
        ++frames;
      },
      [](const std::optional<base::Error>&) {});
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  const auto started = (*stream)->start();
  ASSERT_TRUE(started.ok()) << started.error().message;
  // The window may map after the stream started: the picture follows.
  const bool red = qmtest::waitUntil(qmtest::kStepLimit, [&] {
    std::lock_guard lock(mutex);
    return centre.red > 200 && centre.green < 60 && centre.blue < 60;
  });
  std::lock_guard lock(mutex);
  EXPECT_TRUE(red) << frames << " frames, the centre " << int(centre.red) << "," << int(centre.green) << ","
                   << int(centre.blue);
  (void)(*stream)->stop();
}

}  // namespace
}  // namespace platform::native
