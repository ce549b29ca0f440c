// The Wayland screen capture's conversation with the desktop's screen-cast
// portal, against a stand-in of the portal on a private session bus: which
// sources it asks for, that the user's choice is remembered through the
// restore token where the portal can, a refusal, and a desktop without the
// portal's ScreenCast interface.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "portal_stand_in.h"

#include "platform/native/portal_keyboard.h"
#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"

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
  // the portal's part went through, and tells why: PipeWire's source either
  // gives up without an error of its own (the element is named) or posts
  // a streaming error first, as the machine's timing has it.
  const std::string kDidNotStart = "the capture pipeline did not start: ";
  for (int start = 0; start < 2; ++start) {
    const std::string failure = startOnce(capture, describedWindow());
    EXPECT_TRUE(failure.starts_with(kDidNotStart) && failure.size() > kDidNotStart.size()) << failure;
  }
  EXPECT_FALSE(capture.refused());
  EXPECT_EQ(portal.calls(), (std::vector<std::string>{
                                "CreateSession",
                                "SelectSources types=2 multiple=false persist_mode=2 restore_token=none",
                                "Start", "OpenPipeWireRemote", "Close", "CreateSession",
                                "SelectSources types=2 multiple=false persist_mode=2 "
                                "restore_token='token-1'",
                                "Start", "OpenPipeWireRemote", "Close"}));
}

// The choice outlives the program: a new capture (the program started
// again) reads the token the last session left, and keeps the new one, in
// the program's one file of portal tokens, beside the keyboard's grant.
TEST_F(WaylandScreenCaptureTest, TheUsersChoiceIsRememberedAcrossRestartsInTheStateFolder) {
  PortalStandIn portal(session.busAddress(), {.remoteDesktop = true});
  const std::filesystem::path file = session.home() / ".local/state/plenum/portal-restore-tokens.json";
  {
    platform::native::PortalKeyboard keys({.busAddress = session.busAddress(), .tokenFile = file});
    ASSERT_TRUE(keys.pressChord(platform::chord::paste).ok());
  }
  auto restarted = [&] {
    return std::make_unique<platform::native::WaylandScreenCapture>(platform::native::WaylandScreenCapture::Options{
        .busAddress = session.busAddress(), .choiceTimeout = std::chrono::seconds(20), .restoreTokens = file});
  };
  (void)startOnce(*restarted(), describedWindow());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  (void)startOnce(*restarted(), describedWindow());
  (void)startOnce(*restarted(), describedWindow());
  std::vector<std::string> tokens;
  for (const auto& call : portal.calls()) {
    if (call.starts_with("SelectSources")) tokens.push_back(call.substr(call.find("restore_token=")));
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"restore_token=none", "restore_token='token-1'",
                                              "restore_token='token-2'"}));
  // The keyboard's grant is still there for its next run.
  std::ifstream kept(file);
  const auto stored = nlohmann::json::parse(kept, nullptr, false);
  EXPECT_EQ(stored.value("remote-desktop keyboard", ""), "token-1") << stored.dump();
}

// Stopping a stream whose start waits for the user's answer ends the wait
// at once: the start fails, and the portal's session is closed.
TEST_F(WaylandScreenCaptureTest, StoppingAStreamWhileTheUserIsAskedEndsTheWait) {
  PortalStandIn portal(session.busAddress(), {.userAnswers = false});
  // The user would have far longer than the test waits.
  platform::native::WaylandScreenCapture patient{{.busAddress = session.busAddress(),
                                                  .choiceTimeout = std::chrono::seconds(3600)}};
  auto stream = patient.createStream(describedWindow(), ScreenCaptureConfiguration{},
                                     [](const platform::CapturedFrame&) {}, [](const std::optional<base::Error>&) {});
  ASSERT_TRUE(stream.ok());
  std::promise<base::Status> outcome;
  (*stream)->startAsync([&](const base::Status& started) { outcome.set_value(started); });
  auto answered = outcome.get_future();
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    const auto calls = portal.calls();
    return !calls.empty() && calls.back() == "Start";
  }));
  EXPECT_NE(answered.wait_for(std::chrono::milliseconds(200)), std::future_status::ready);
  (void)(*stream)->stop();
  ASSERT_EQ(answered.wait_for(qmtest::kStepLimit), std::future_status::ready);
  const base::Status started = answered.get();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "The stream was stopped before it started");
  stream->reset();
  EXPECT_EQ(portal.calls().back(), "Close");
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
