// The Meet detector end to end in real Chromium: the real plenumhost on a
// private desktop with the accessibility bus, and Debian's Chromium with its
// configuration folder in the desktop's private home, on a stand-in call page
// served under the Meet host name that registers its client in IndexedDB as
// the web client does. plenumhost reads the browser's store and open tabs
// and reports "meeting-detected" with platform "google-meet" and the call's
// canonical address, records the call on command through the stand-in core
// library (one "recording-ended" when it stops), and reports
// "meeting-closed" once the browser quits.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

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

const std::string kToken = "upload-token-meet";

// The call page: it shows the call controls and registers its client and
// the call's controls in the Meet database.
const std::string kCallPage = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<main id="call"><div class="Tmb7Fd" id="controls">
  <button class="fswXR" id="mic" aria-label="Turn off microphone">mic</button>
</div></main>
)html" + qmtest::meetRegistrationScript({"d4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f70", "spaces/MtgRoad", "abc-defg-hij", "Road check"});

class MeetRoad : public ::testing::Test {
 protected:
  MeetRoad() {
    pulse_ = std::make_unique<qmtest::PulseAudioServer>(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-meet"}});
  }

  // The browser on the call page, once the page registered its call.
  void startBrowser() {
    chromium_ = std::make_unique<qmtest::ChromiumBrowser>(
        session_,
        qmtest::ChromiumOptions{.userDataDir = session_.home() / ".config/chromium",
                                .url = "https://meet.google.com/abc-defg-hij",
                                .loopbackHosts = {{meet_.server().host(), meet_.server().port()}}},
        pulse_->clientEnvironment());
    ASSERT_GT(chromium_->pid(), 0);
    ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return meet_.registered(); })) << "the page registered no call";
  }

  // plenumhost, started with the browser running as on a user's desktop; the
  // stand-in core joins a recording's call and ends it when told.
  void startHost() {
    const qmtest::StandInCore core(dir_.path(), qmtest::joinsAndEndsWhenTold());
    host_ = std::make_unique<qmtest::PlenumClient>(qmtest::PlenumClient::Options{
        PLENUMHOST_PATH,
        qmtest::plenumHostEnvironment(*pulse_, session_, core, dir_.path(),
                                      {{"XDG_RUNTIME_DIR", dir_.path().string()}}),
        dir_.path().string()});
    auto init = host_->init({{"api_url", provider_.baseUrl()}});
    ASSERT_TRUE(init && init->success);
  }

  std::optional<qmtest::PlenumEvent> next(const std::string& type, std::chrono::seconds timeout = qmtest::kStepLimit) {
    return host_->waitForEvent([&](const qmtest::PlenumEvent& event) { return event.type == type; }, timeout);
  }
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& event : host_->events()) n += event.type == type;
    return n;
  }
  void shutDown() {
    auto answer = host_->request("shutdown");
    EXPECT_TRUE(answer && answer->success);
    EXPECT_EQ(host_->waitForExit(), 0);
  }

  qmtest::MeetStandInSite meet_{kCallPage};
  qmtest::TempDir dir_;
  qmtest::DesktopSession session_{{.accessibility = true, .privateHome = true}};
  std::unique_ptr<qmtest::PulseAudioServer> pulse_;
  qmtest::ProviderServer provider_;
  std::unique_ptr<qmtest::ChromiumBrowser> chromium_;
  std::unique_ptr<qmtest::PlenumClient> host_;
};

TEST_F(MeetRoad, PlenumhostReportsTheCallTheStandInPageRegistersAndItsCloseWhenTheBrowserQuits) {
  startBrowser();
  startHost();
  const auto detected = next("meeting-detected", qmtest::kStepLimit);
  ASSERT_TRUE(detected) << host_->standardOutput();
  const auto window = detected->payload.at("window");
  EXPECT_EQ(window.at("platform"), "google-meet");
  EXPECT_EQ(window.at("url"), "https://meet.google.com/abc-defg-hij");
  EXPECT_EQ(window.at("title"), "Road check");
  // The call's window is found by its selected Meet tab over AT-SPI.
  EXPECT_TRUE(host_->waitForOutput("Resolved general Meet window via selected tab witness: "))
      << host_->standardOutput().substr(0, 6000);

  chromium_.reset();
  const auto closed = next("meeting-closed");
  ASSERT_TRUE(closed) << host_->standardOutput();
  EXPECT_EQ(closed->payload.at("window").at("id"), window.at("id"));
  shutDown();
}

TEST_F(MeetRoad, TheDetectedCallIsRecordedOnCommandAndItsRecordingEndsOnce) {
  startBrowser();
  startHost();
  const auto detected = next("meeting-detected", qmtest::kStepLimit);
  ASSERT_TRUE(detected) << host_->standardOutput();
  const std::string id = detected->payload.at("window").at("id").get<std::string>();

  auto started = host_->request(
      "startRecording", {{"config", json({{"windowId", id}, {"uploadToken", kToken}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer") << "\n"
                                           << host_->standardOutput().substr(0, 8000);
  ASSERT_TRUE(next("recording-started")) << host_->standardOutput().substr(0, 8000);

  auto stopped = host_->request("stopRecording", {{"windowId", id}});
  ASSERT_TRUE(stopped && stopped->success);
  ASSERT_TRUE(next("recording-ended"));
  ASSERT_TRUE(next("meeting-closed"));
  shutDown();
  EXPECT_EQ(count("recording-ended"), 1u);
}

}  // namespace
}  // namespace plenum
