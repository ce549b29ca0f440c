// A Google Meet call recorded end to end in real Chromium: the real
// plenumhost on a private desktop with the accessibility bus and a private
// PulseAudio daemon, the stand-in core library and the loopback provider
// server, and Debian's Chromium on a stand-in call page that registers the
// call in IndexedDB and shows two tiles. The host detects the call, records
// it on command, the core hears the roster (the local user as host) read off
// the page, and stopping ends the recording once.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "testing/chromium_browser.h"
#include "testing/core_script.h"
#include "testing/desktop_session.h"
#include "testing/kestrel_trace.h"
#include "testing/meet_stand_in.h"
#include "testing/plenum_client.h"
#include "testing/plenum_host_environment.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The call page: the call registered in the Meet database, the call
// controls, the local user's tile (host-marked, muted) and another's, and
// the people panel naming the local user first. (Chromium leaves a plain
// element without an id or a role out of its accessibility tree.)
const std::string kRecordingCallPage = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<main id="call">
  <div class="oZRSLe" id="tile1" style="position:absolute; left:0; top:100px; width:320px; height:180px">
    <div class="tWDL4c" id="host1"></div><span>Ada Stand</span></div>
  <div class="oZRSLe" id="tile2" style="position:absolute; left:330px; top:100px; width:320px; height:180px">
    <span>Bob Remote</span></div>
  <div class="Tmb7Fd" id="controls"><button class="fswXR" id="mic" aria-label="Turn off microphone">mic</button></div>
</main>
<aside><div class="cxdMu KV1GEc" id="first"><span>Ada Stand</span></div></aside>
)html" + qmtest::meetRegistrationScript({"d4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f71", "spaces/MtgRec", "abc-defg-hij", "Recorded"});

TEST(MeetRecordingInChromium, PlenumhostRecordsTheDetectedCallWithItsRosterAndEndsOnce) {
  qmtest::MeetStandInSite meet(kRecordingCallPage);
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProviderServer provider;
  provider.setUploadToken("upload-token-meet");
  provider.setRecordingConfig({{"recording_id", "rec-meet"}, {"video_mixed_mp4", json::object()}});
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::TempDir dir;

  auto chromium = std::make_unique<qmtest::ChromiumBrowser>(
      session, qmtest::ChromiumOptions{.userDataDir = session.home() / ".config/chromium",
                                       .url = "https://meet.google.com/abc-defg-hij",
                                       .loopbackHosts = {{meet.server().host(), meet.server().port()}}});
  ASSERT_GT(chromium->pid(), 0);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return meet.registered(); })) << "the page registered no call";

  const qmtest::StandInCore core(dir.path(), qmtest::joinsAndEndsWhenTold());
  qmtest::PlenumClient host({PLENUMHOST_PATH,
                             qmtest::plenumHostEnvironment(pulse, session, core, dir.path(),
                                                           {{"XDG_RUNTIME_DIR", dir.path().string()}}),
                             dir.path().string()});
  ASSERT_TRUE(host.init({{"api_url", provider.baseUrl()}}));

  const auto detected = host.waitForEvent(
      [](const qmtest::PlenumEvent& event) { return event.type == "meeting-detected"; }, qmtest::kStepLimit);
  ASSERT_TRUE(detected) << host.standardOutput();
  const std::string id = detected->payload.at("window").at("id");

  const auto started = host.request(
      "startRecording", {{"config", json({{"windowId", id}, {"uploadToken", "upload-token-meet"}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
  ASSERT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-started"; }))
      << host.standardOutput().substr(0, 6000);

  // The scrape tick reads both tiles off the page; the local user, named in
  // the people panel, is the host.
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return core.trace.has("participant 0 Ada Stand host") && core.trace.has("participant 1 Bob Remote");
  })) << host.standardOutput().substr(0, 6000);

  const auto stopped = host.request("stopRecording", {{"windowId", id}});
  ASSERT_TRUE(stopped && stopped->success);
  ASSERT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  auto answer = host.request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host.waitForExit(), 0);
  std::size_t ended = 0;
  for (const auto& event : host.events()) ended += event.type == "recording-ended";
  EXPECT_EQ(ended, 1u);
}

}  // namespace
}  // namespace plenum
