// The Meet detector end to end in real Chromium: the real plenumhost on a
// private desktop with the accessibility bus, and Debian's Chromium with its
// configuration folder in the desktop's private home, on a stand-in call page
// served under the Meet host name that registers its client in IndexedDB as
// the web client does. plenumhost reads the browser's store and open tabs
// and reports "meeting-detected" with platform "google-meet" and the call's
// canonical address, and "meeting-closed" once the browser quits.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>

#include "testing/chromium_browser.h"
#include "testing/desktop_session.h"
#include "testing/https_stand_in.h"
#include "testing/plenum_client.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

// The call page: it registers its client and the call's controls in the
// Meet database, then shows the call controls.
constexpr char kCallPage[] = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<main id="call"><div class="Tmb7Fd" id="controls">
  <button class="fswXR" id="mic" aria-label="Turn off microphone">mic</button>
</div></main>
<script>
const client = 'd4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f70';
const open = indexedDB.open('meet_client', 1);
open.onupgradeneeded = () => {
  open.result.createObjectStore('clientRegistrations');
  open.result.createObjectStore('callControlFeature');
};
open.onsuccess = () => {
  const tx = open.result.transaction(['clientRegistrations', 'callControlFeature'], 'readwrite');
  tx.objectStore('clientRegistrations').put([client, 1765700000, 2, ['c', 'spaces/MtgRoad', null, 'abc-defg-hij', 'Road check']], client);
  tx.objectStore('callControlFeature').put({clientId: client, state: 'joined'}, 'current');
  tx.oncomplete = () => { document.title = 'Meet - abc-defg-hij'; fetch('/registered'); };
};
</script>
)html";

TEST(MeetDetectorInChromium, PlenumhostReportsTheCallTheStandInPageRegistersAndItsCloseWhenTheBrowserQuits) {
  std::atomic<bool> registered{false};
  qmtest::HttpsStandIn meet("meet.google.com", [&](httplib::Server& server) {
    server.Get(R"(/[a-z]{3}-[a-z]{4}-[a-z]{3})", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kCallPage, "text/html; charset=utf-8");
    });
    server.Get("/registered", [&](const httplib::Request&, httplib::Response& response) {
      registered = true;
      response.set_content("", "text/plain");
    });
  });
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::TempDir dir;

  auto chromium = std::make_unique<qmtest::ChromiumBrowser>(
      session, qmtest::ChromiumOptions{.userDataDir = session.home() / ".config/chromium",
                                       .url = "https://meet.google.com/abc-defg-hij",
                                       .loopbackHosts = {{meet.host(), meet.port()}}});
  ASSERT_GT(chromium->pid(), 0);
  ASSERT_TRUE(qmtest::waitUntil(60s, [&] { return registered.load(); })) << "the page registered no call";

  // The host starts with the browser running, as it finds it on a user's
  // desktop.
  std::map<std::string, std::string> environment;
  for (const auto& [name, value] : session.environment()) environment[name] = value;
  environment.insert({{"XDG_RUNTIME_DIR", dir.path().string()},
                      {"TMPDIR", dir.path().string()},
                      {"TEST_SPEED_MODIFIER", "0.1"}});
  qmtest::PlenumClient host({PLENUMHOST_PATH, environment, dir.path().string()});
  ASSERT_TRUE(host.init());

  const auto detected = host.waitForEvent(
      [](const qmtest::PlenumEvent& event) { return event.type == "meeting-detected"; }, 90s);
  ASSERT_TRUE(detected) << host.standardOutput();
  const auto window = detected->payload.at("window");
  EXPECT_EQ(window.at("platform"), "google-meet");
  EXPECT_EQ(window.at("url"), "https://meet.google.com/abc-defg-hij");
  EXPECT_EQ(window.at("title"), "Road check");
  // The call's window is found by its selected Meet tab over AT-SPI.
  EXPECT_TRUE(host.waitForOutput("Resolved general Meet window via selected tab witness: ", 30s))
      << host.standardOutput().substr(0, 6000);

  chromium.reset();
  const auto closed = host.waitForEvent(
      [](const qmtest::PlenumEvent& event) { return event.type == "meeting-closed"; }, 60s);
  ASSERT_TRUE(closed) << host.standardOutput();
  EXPECT_EQ(closed->payload.at("window").at("id"), window.at("id"));
  auto answer = host.request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host.waitForExit(30s), 0);
}

}  // namespace
}  // namespace plenum
