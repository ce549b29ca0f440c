// The Wayland screen capture's conversation with the desktop's screen-cast
// portal, against a stand-in of the portal on a private session bus: which
// sources it asks for, that the user's choice is remembered through the
// restore token where the portal can, a refusal, and a desktop without the
// portal's ScreenCast interface.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portal_stand_in.h"

#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"

namespace {

using qmtest::PortalStandIn;
using platform::ScreenCaptureConfiguration;
using platform::ScreenCaptureFilter;

ScreenCaptureFilter describedWindow() {
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::window;
  filter.describedWindow = platform::DescribedWindow{4321, "Meet - abc-defg-hij", std::nullopt};
  return filter;
}

// Starts one stream of the described window; the error's text when it fails.
std::string startOnce(platform::native::WaylandScreenCapture& capture, const ScreenCaptureFilter& filter) {
  auto stream = capture.createStream(filter, ScreenCaptureConfiguration{}, [](const platform::CapturedFrame&) {},
                                     [](const std::optional<base::Error>&) {});
  if (!stream) return stream.error().message;
  auto started = (*stream)->start();
  (void)(*stream)->stop();
  return started ? "" : started.error().message;
}

class WaylandScreenCaptureTest : public ::testing::Test {
 protected:
  qmtest::DesktopSession session{{.windowManager = false}};
  platform::native::WaylandScreenCapture capture{{.busAddress = session.busAddress(),
                                                  .choiceTimeout = std::chrono::seconds(20)}};
};

TEST_F(WaylandScreenCaptureTest, AsksForTheWindowAndRemembersTheUsersChoiceWhereThePortalCan) {
  PortalStandIn portal(session.busAddress(), {});
  EXPECT_TRUE(capture.screenCastAvailable());
  // The stand-in's stream leads to no PipeWire, so the pipeline fails after
  // the portal's part went through.
  EXPECT_FALSE(startOnce(capture, describedWindow()).empty());
  EXPECT_FALSE(startOnce(capture, describedWindow()).empty());
  EXPECT_FALSE(capture.refused());
  EXPECT_EQ(portal.calls(), (std::vector<std::string>{
                                "CreateSession",
                                "SelectSources types=2 multiple=false persist_mode=2 restore_token=none",
                                "Start", "OpenPipeWireRemote", "Close", "CreateSession",
                                "SelectSources types=2 multiple=false persist_mode=2 "
                                "restore_token='token-1'",
                                "Start", "OpenPipeWireRemote", "Close"}));
}

TEST_F(WaylandScreenCaptureTest, AnOlderPortalWithoutWindowSourcesIsAskedForAMonitorAndRemembersNothing) {
  PortalStandIn portal(session.busAddress(), {.sourceTypes = 1, .version = 3});
  (void)startOnce(capture, describedWindow());
  const auto calls = portal.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "SelectSources types=1 multiple=false persist_mode=none restore_token=none");
}

TEST_F(WaylandScreenCaptureTest, ARefusalOrADesktopWithoutTheScreenCastServiceFailsTheStartWithTheReason) {
  {
    PortalStandIn portal(session.busAddress(), {.userShares = false});
    EXPECT_EQ(startOnce(capture, describedWindow()), "The user did not allow the screen to be shared");
    EXPECT_TRUE(capture.refused());
    EXPECT_EQ(portal.calls().back(), "Close");
  }
  PortalStandIn noScreenCast(session.busAddress(), {.screenCast = false});
  EXPECT_FALSE(capture.screenCastAvailable());
  EXPECT_EQ(startOnce(capture, describedWindow()),
            "The desktop has no screen-cast service (org.freedesktop.portal.ScreenCast)");
  // A window without an id or a description is nothing to capture.
  auto nothing = capture.createStream(ScreenCaptureFilter{}, ScreenCaptureConfiguration{},
                                      [](const platform::CapturedFrame&) {}, [](const std::optional<base::Error>&) {});
  EXPECT_FALSE(nothing.ok());
}

}  // namespace
