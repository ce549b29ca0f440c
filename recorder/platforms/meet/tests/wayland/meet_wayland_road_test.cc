// A Google Meet call recorded on a GNOME Wayland desktop (headless
// gnome-shell with XWayland, the accessibility bus, PipeWire), end to end:
// the real plenumhost finds the call Debian's Chromium has joined on a
// stand-in Meet page, records it on command with the stand-in core
// library, and the recorded video shows the call's window; another tab in
// the call's window is recorded black. Chromium runs once as an X11 client
// (XWayland: the window captured through X11) and once as a native Wayland
// client (no X11 window: captured through the compositor's screen cast,
// mutter's own service: GNOME's portal dialog can be answered at the
// keyboard (screen_cast_portal_wayland_test.cc), but the portal keeps no
// choice for a window, so every restart of the capture in a recording, as
// when the window changes, asks the user again).
// On a desktop whose portal has no ScreenCast interface, the native
// Wayland window cannot be captured: the recording says so and never
// claims video.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "native_toolkit.h"
#include "portal_stand_in.h"
#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/meet/google_meet_top_level_scraper.h"
#include "testing/chromium_browser.h"
#include "testing/core_script.h"
#include "testing/desktop_session.h"
#include "testing/kestrel_trace.h"
#include "testing/listed_processes.h"
#include "testing/meet_stand_in.h"
#include "testing/plenum_client.h"
#include "testing/plenum_host_environment.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/pipewire_service.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/video_file_frames.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The call, all red, with two tiles, the microphone and a button that opens
// the notes in another tab. A corner of it moves all the time, as a call's
// video does, so the desktop keeps sending the window's frames.
const std::string kCallPage = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<style>@keyframes live { to { transform: translateX(40px) } }</style>
<body style="margin:0; background:#ff0000; height:100vh">
<div style="position:absolute; left:0; bottom:0; width:24px; height:24px; background:#800000; animation:live 0.5s steps(5) infinite alternate"></div>
<main id="call">
  <div class="oZRSLe" id="tile1" style="position:absolute; left:0; top:100px; width:320px; height:180px">
    <div class="tWDL4c" id="host1"></div><span>Ada Stand</span></div>
  <div class="oZRSLe" id="tile2" style="position:absolute; left:330px; top:100px; width:320px; height:180px">
    <span>Bob Remote</span></div>
  <div class="Tmb7Fd" id="controls">
    <button class="fswXR" id="mic" aria-label="Turn off microphone">mic</button>
    <button id="notes" aria-label="Open notes" onclick="window.open('/notes', '_blank')">notes</button>
  </div>
</main>
<aside><div class="cxdMu KV1GEc" id="first"><span>Ada Stand</span></div></aside>
)html" + qmtest::meetRegistrationScript({"d4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f73", "spaces/MtgWl", "abc-defg-hij", "Wayland"});

// The recorder's own lines about capture and tabs, from the recording logs:
// the chunks it handed to the core library (kept by the stand-in), then the
// one still open in the session's runtime folder. What a failure needs.
std::string recordingLog(const qmtest::DesktopSession& session, const qmtest::StandInCore& core) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(core.debugFiles, error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& [name, value] : session.environment()) {
    if (name != "XDG_RUNTIME_DIR") continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(value, error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".jsonl") files.push_back(entry.path());
    }
  }
  std::string found;
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      for (const char* topic : {"apture", "Tab ", "tab ", "Blanking frame after", "screen-cast", "window", "itle",
                                "Repairing", "Flushing"}) {
        if (line.find(topic) != std::string::npos) {
          found += line.substr(0, 400) + "\n";
          break;
        }
      }
    }
  }
  return found.size() > 30000 ? found.substr(found.size() - 30000) : found;
}

// The real plenumhost on the session's desktop, hearing the private sound
// server and recording into the stand-in core, with the recorder's
// development switch; `extra` adds variables.
std::map<std::string, std::string> hostEnvironment(const qmtest::PulseAudioServer& pulse,
                                                   const qmtest::DesktopSession& session,
                                                   const qmtest::StandInCore& core, const qmtest::TempDir& dir,
                                                   std::map<std::string, std::string> extra = {}) {
  extra.insert({"PLENUM_DESKTOP_SDK_DEV", "1"});
  return qmtest::plenumHostEnvironment(pulse, session, core, dir.path(), std::move(extra));
}

// Once the host, started with the provider's address, detects the call:
// records it, into `id` the call's window.
void recordTheDetectedCall(qmtest::PlenumClient& host, const qmtest::ProviderServer& provider,
                           const std::function<std::string()>& logs, std::string& id) {
  ASSERT_TRUE(host.init({{"api_url", provider.baseUrl()}}));
  const auto detected = host.waitForEvent(
      [](const qmtest::PlenumEvent& event) { return event.type == "meeting-detected"; }, qmtest::kStepLimit);
  ASSERT_TRUE(detected) << logs();
  id = detected->payload.at("window").at("id");
  const auto started = host.request(
      "startRecording", {{"config", json({{"windowId", id}, {"uploadToken", "upload-token-meet"}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
  ASSERT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; })) << logs();
}

struct Client {
  const char* name;
  const char* ozone;
};

class MeetOnWayland : public ::testing::TestWithParam<Client> {};

TEST_P(MeetOnWayland, TheCallIsDetectedRecordedAndItsWindowShowsInTheVideo) {
  const Client client = GetParam();
  qmtest::MeetStandInSite meet(kCallPage);
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProviderServer provider;
  provider.setUploadToken("upload-token-meet");
  provider.setRecordingConfig({{"recording_id", "rec-meet-wl"}, {"video_mixed_mp4", json::object()}});
  qmtest::DesktopSession session{{.compositor = qmtest::DesktopSession::Compositor::gnomeShell,
                                  .accessibility = true,
                                  .privateHome = true}};
  qmtest::TempDir dir;
  // Screen casts travel through PipeWire.
  qmtest::PipeWireService pipewire(session, dir.path());
  ASSERT_TRUE(pipewire.ready()) << pipewire.log();

  std::vector<std::string> switches = {"--disable-popup-blocking", std::string("--ozone-platform=") + client.ozone};
  qmtest::ChromiumBrowser chromium(session,
                                   {.userDataDir = session.home() / ".config/chromium",
                                    .url = "https://meet.google.com/abc-defg-hij",
                                    .loopbackHosts = {{meet.server().host(), meet.server().port()}},
                                    .extraArguments = switches},
                                   pulse.clientEnvironment());
  ASSERT_GT(chromium.pid(), 0);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return meet.registered(); })) << "the page registered no call";

  const qmtest::StandInCore core(dir.path(), qmtest::joinsAndEndsWhenTold());
  qmtest::PlenumClient host({PLENUMHOST_PATH,
                              hostEnvironment(pulse, session, core, dir, {{"QM_SCREEN_CAST_SERVICE", "compositor"}}),
                              dir.path().string()});
  auto logs = [&] { return host.standardError() + recordingLog(session, core); };
  std::string id;
  ASSERT_NO_FATAL_FAILURE(recordTheDetectedCall(host, provider, logs, id));

  // Video counts as captured once frames reach the core.
  EXPECT_TRUE(host.waitForEvent(
      [](const qmtest::PlenumEvent& e) {
        return e.type == "media-capture-status" && e.payload.value("capturing", false);
      },
      qmtest::kStepLimit))
      << logs();
  const auto& trace = core.trace;
  const std::string frame = "on_mixed_rects_video_data";
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return trace.total(frame) >= 20; })) << "no frames of the call\n" << logs();
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return trace.has("participant 0 Ada Stand host") && trace.has("participant 1 Bob Remote");
  })) << "the roster";
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return trace.mostCounted("on_audio_data") > 50; })) << "the audio";

  // Another tab, then back: pressed as a screen reader user does.
  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  auto processes = std::make_shared<qmtest::ListedProcesses>();
  processes->add(chromium.pid(), "chromium");
  auto toolkit = test::nativeToolkit(platform, processes);
  auto& scraping = toolkit->scraping();
  std::optional<GoogleMeetTopLevelScraper::SelectedTabWindow> call;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    call = GoogleMeetTopLevelScraper::findGoogleMeetWindowBySelectedTab(scraping, chromium.pid());
    return call.has_value();
  }));
  auto press = [&](const std::string& name) {
    std::shared_ptr<AXUIWrapper> button;
    EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      return (button = scraping.findElement(call->window, "", UiElementSelector::eq("AXTitle", name), 40)) != nullptr;
    })) << name;
    if (button) {
      EXPECT_TRUE(button->performAction("AXPress")) << name;
    }
  };
  auto callTabShows = [&] {
    return GoogleMeetTopLevelScraper::findGoogleMeetWindowBySelectedTab(scraping, chromium.pid()).has_value();
  };
  // A stretch of the call, of the notes and of the call again, each as
  // long as it takes the recording to carry frames of it.
  auto aStretch = [&] {
    const auto from = trace.total(frame);
    EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return trace.total(frame) >= from + 40; }))
        << "the recording's frames stopped at " << trace.total(frame) << "\n" << logs();
  };
  // While the notes show, a read of the browser's windows that finds them
  // stops the window's capture until the call's tab shows again: that
  // stretch ends with its frames or once frames stop coming.
  constexpr std::int64_t kNotesFrames = 80;
  auto aStretchWhileCaptureRuns = [&] {
    const auto from = trace.total(frame);
    auto last = from;
    auto movedAt = std::chrono::steady_clock::now();
    qmtest::waitUntil(qmtest::kStepLimit, [&] {
      const auto now = trace.total(frame);
      if (now >= from + kNotesFrames) return true;
      if (now != last) {
        last = now;
        movedAt = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - movedAt > std::chrono::seconds(5);
    });
  };
  aStretch();
  press("Open notes");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return !callTabShows(); })) << "the notes did not show";
  aStretchWhileCaptureRuns();
  press("Close notes");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return callTabShows(); })) << "the call did not show again";
  // The return may be heard only at the recorder's next read of the
  // browser's windows: a longer stretch.
  for (int stretch = 0; stretch < 6; ++stretch) aStretch();
  toolkit->shutdown();

  const auto stopped = host.request("stopRecording", {{"windowId", id}});
  ASSERT_TRUE(stopped && stopped->success);
  ASSERT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return trace.lastAfter("media-finished ", "-video.mp4").has_value(); }));
  auto answer = host.request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host.waitForExit(), 0);

  std::size_t errors = 0;
  for (const auto& event : host.events()) errors += event.type == "error";
  EXPECT_EQ(errors, 0u) << logs();

  // The recording showed the call, black while the notes showed, then the
  // call again; the notes never showed.
  const auto video = trace.lastAfter("media-finished ", "-video.mp4");
  ASSERT_TRUE(video);
  const auto frames = qmtest::decodeVideoCentres(*video);
  ASSERT_TRUE(frames) << frames.error().message;
  std::size_t callFrames = 0;
  std::size_t notesFrames = 0;
  const std::string shown = qmtest::meetFrameStretches(*frames, &callFrames, &notesFrames);
  std::cout << "[ table ] " << client.name << ": detected yes, recording yes, video " << callFrames << " of "
            << frames->size() << " frames show the call (" << shown << "), " << notesFrames << " show the notes, roster "
            << (trace.has("participant 1 Bob Remote") ? "yes" : "no") << ", audio "
            << (trace.mostCounted("on_audio_data") > 50 ? "yes" : "no") << std::endl;
  const auto firstCall = shown.find('c');
  ASSERT_NE(firstCall, std::string::npos) << shown;
  const auto blanked = shown.find('b', firstCall);
  ASSERT_NE(blanked, std::string::npos) << shown;
  EXPECT_NE(shown.find('c', blanked), std::string::npos) << shown << "\n" << logs();
  // On a loaded machine the browser can show the notes' picture for a
  // moment at a change of tab, after its accessibility tree and title have
  // told the change (it repaints later): a few such frames may pass. The
  // stretch while the notes showed is black all the same.
  EXPECT_LT(notesFrames, static_cast<std::size_t>(kNotesFrames / 2)) << shown << ", " << notesFrames << " frames of the notes\n" << logs();
}

// A native Wayland window on a desktop whose portal offers no screen cast
// (the portal's name is held by a stand-in without the ScreenCast
// interface): the call is recorded with its audio, the failure to capture
// its window is reported as the recording's error, and no
// "media-capture-status" says capturing, also after the watchdog's
// retries.
TEST(MeetOnWaylandWithoutScreenCast, TheRecordingReportsTheFailureAndNeverSaysCapturing) {
  qmtest::MeetStandInSite meet(kCallPage);
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProviderServer provider;
  provider.setUploadToken("upload-token-meet");
  provider.setRecordingConfig({{"recording_id", "rec-meet-nocast"}, {"video_mixed_mp4", json::object()}});
  qmtest::DesktopSession session{{.compositor = qmtest::DesktopSession::Compositor::gnomeShell,
                                  .accessibility = true,
                                  .privateHome = true}};
  // Held before anything asks the bus to start the desktop's portal.
  qmtest::PortalStandIn portal(session.busAddress(), {.screenCast = false});
  qmtest::TempDir dir;
  qmtest::ChromiumBrowser chromium(session,
                                   {.userDataDir = session.home() / ".config/chromium",
                                    .url = "https://meet.google.com/abc-defg-hij",
                                    .loopbackHosts = {{meet.server().host(), meet.server().port()}},
                                    .extraArguments = {"--ozone-platform=wayland"}},
                                   pulse.clientEnvironment());
  ASSERT_GT(chromium.pid(), 0);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return meet.registered(); })) << "the page registered no call";

  const qmtest::StandInCore core(dir.path(), qmtest::joinsAndEndsWhenTold());
  qmtest::PlenumClient host({PLENUMHOST_PATH, hostEnvironment(pulse, session, core, dir), dir.path().string()});
  auto logs = [&] { return host.standardError() + recordingLog(session, core); };
  std::string id;
  ASSERT_NO_FATAL_FAILURE(recordTheDetectedCall(host, provider, logs, id));

  const auto failure = host.waitForEvent(
      [](const qmtest::PlenumEvent& e) { return e.type == "error" && e.payload.value("type", "") == "video-capture"; },
      qmtest::kStepLimit);
  ASSERT_TRUE(failure) << logs();
  EXPECT_EQ(failure->payload.value("message", ""),
            "Failed to start video capture: The desktop has no screen-cast service "
            "(org.freedesktop.portal.ScreenCast)");
  // The audio goes on; meanwhile the watchdog tries the video again.
  const auto& trace = core.trace;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return trace.mostCounted("on_audio_data") > 50; })) << "the audio";
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return trace.has("participant 0 Ada Stand host") && trace.has("participant 1 Bob Remote");
  })) << "the roster";

  const auto stopped = host.request("stopRecording", {{"windowId", id}});
  ASSERT_TRUE(stopped && stopped->success);
  ASSERT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  auto answer = host.request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host.waitForExit(), 0);

  std::size_t capturing = 0;
  std::size_t videoFailures = 0;
  for (const auto& event : host.events()) {
    capturing += event.type == "media-capture-status" && event.payload.value("capturing", false);
    videoFailures += event.type == "error" && event.payload.value("type", "") == "video-capture";
  }
  EXPECT_EQ(capturing, 0u) << logs();
  // Reported once, however often the watchdog tried again.
  EXPECT_EQ(videoFailures, 1u) << logs();
  EXPECT_EQ(trace.total("on_mixed_rects_video_data"), 0);
}

INSTANTIATE_TEST_SUITE_P(Chromium, MeetOnWayland,
                         ::testing::Values(Client{"X11Client", "x11"}, Client{"WaylandClient", "wayland"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plenum
