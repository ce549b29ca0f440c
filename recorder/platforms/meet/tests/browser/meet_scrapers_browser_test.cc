// The Meet window scrapers in real Chromium on a private desktop, against a
// stand-in Meet page served by a loopback HTTPS server under the Meet host
// name: the call window, its selected Meet tab, the page's state, its
// roster, the picture-in-picture window it opens, and the addresses of the
// screen shown once the call was left.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>

#include "platform/native/native_platform.h"
#include "platform/processes.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/logging/log_context.h"
#include "base/manual_scheduler.h"
#include "platform/system_log.h"
#include "plenum/meet/google_meet_probe.h"
#include "plenum/meet/google_meet_scraper.h"
#include "plenum/meet/google_meet_top_level_scraper.h"
#include "native_toolkit.h"
#include "testing/chromium_browser.h"
#include "testing/desktop_session.h"
#include "testing/listed_processes.h"
#include "testing/meet_stand_in.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using Scraper = GoogleMeetTopLevelScraper;

// The call page: Meet's call controls inside the main landmark, and a button
// that leaves for the after-call screen.
constexpr char kCallPage[] = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<div class="cjGgHb" id="header"><div class="p2ZbV" id="header2"><div class="G03iKb nulMpf" id="header3">
  <h1>R&eacute;union &#x2615; "sync"</h1>
</div></div></div>
<main id="call">
  <div class="Wkyg5e" id="share" role="img" aria-label="Shared screen"
       style="position:absolute; left:0; top:0; width:320px; height:200px"></div>
  <div class="HlOR8e" id="presenting" role="status" aria-label="You are presenting"></div>
  <div class="dkjMxf" id="slot1"><div class="oZRSLe" id="tile1"
       style="position:absolute; left:0; top:220px; width:320px; height:180px">
    <div class="tWDL4c" id="host1"></div><div class="FTMc0c" id="muted1"></div><span>Ada Stand</span></div></div>
  <div class="dkjMxf" id="slot2"><div class="kssMZb" id="speaker2"><div class="oZRSLe" id="tile2"
       style="position:absolute; left:330px; top:220px; width:320px; height:180px">
    <div class="fdKMD" id="speaking2"></div><span>Bob Remote</span></div></div></div>
  <div class="dkjMxf" id="slot3"><div role="button" tabindex="0"><div>+3</div></div></div>
  <button aria-label="Pop out" onclick="popOut()">pop out</button>
  <div class="crqnQb" id="render">
    <div class="Tmb7Fd" id="controls">
      <button class="fswXR" id="mic" aria-label="Turn on microphone"
              onclick="this.setAttribute('aria-label', 'Turn off microphone')">mic</button>
      <button aria-label="Leave call" onclick="location.href='/abc-defg-hij?left=1'">leave</button>
    </div>
  </div>
</main>
<aside><div class="cxdMu KV1GEc"><span>Ada Stand</span></div></aside>
<script>
// The call in a picture-in-picture window (a user gesture opens one).
// (Chromium leaves a plain element without an id or a role out of its
// accessibility tree, so the stand-in's tiles and marks carry ids.)
async function popOut() {
  const pip = await documentPictureInPicture.requestWindow({width: 400, height: 300});
  pip.document.body.innerHTML = '<main><div class="oZRSLe" id="pipTile" style="width:200px; height:150px">' +
      '<div class="tWDL4c" id="pipHost"></div><span>Ada Stand</span></div></main>';
}
</script>
)html";

// The probe's lines.
class CapturedLog final : public platform::SystemLog {
 public:
  void write(platform::LogLevel, std::string_view, std::string_view, std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(MeetScrapersInChromium, CallWindowPageStateSelectedTabAndTheAfterCallScreen) {
  qmtest::TempDir dir;
  qmtest::MeetStandInSite meet(kCallPage);
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::ChromiumBrowser chromium{session,
                                   {.userDataDir = dir / "profile",
                                    .url = "https://meet.google.com/abc-defg-hij",
                                    .loopbackHosts = {{meet.server().host(), meet.server().port()}}}};
  ASSERT_GT(chromium.pid(), 0);

  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  auto processes = std::make_shared<qmtest::ListedProcesses>();
  processes->add(chromium.pid(), "chromium");
  auto toolkit = test::nativeToolkit(platform, processes);
  auto& scraping = toolkit->scraping();
  const int pid = chromium.pid();

  Scraper::Wrappers windows;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    windows = Scraper::getGoogleMeetGeneralWindows(scraping, pid);
    return !windows.empty();
  })) << "no Meet call window in Chromium";
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_TRUE(Scraper::getGoogleMeetPIPWindows(scraping, pid).empty());
  EXPECT_TRUE(Scraper::getGoogleMeetAfterCallLeftURLs(scraping, windows.front()).empty());

  const auto selected = Scraper::findGoogleMeetWindowBySelectedTab(scraping, pid);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->window->element(), windows.front()->element());
  // The tab's name is the page title (and what the browser adds to it).
  EXPECT_TRUE(selected->tab->title().value_or("").starts_with("Meet - abc-defg-hij")) << selected->tab->title().value_or("");

  // The call page's state: title, mute state (and its change), a remote
  // screen share and the local user presenting.
  std::map<std::string, std::int64_t> ids;
  GoogleMeetScraper page(
      scraping, [&](const std::string& key) { return ids.emplace(key, ids.size()).first->second; },
      toolkit->services().log);
  const GoogleMeetWindow main{GoogleMeetWindow::Kind::main, windows.front()};
  EXPECT_TRUE(GoogleMeetScraper::hasActiveCallControls(scraping, windows.front()));
  EXPECT_EQ(page.scrapeMeetingTitle(windows.front()), "R\xc3\xa9union \xe2\x98\x95 \"sync\"");
  EXPECT_EQ(page.isNotMuted(windows.front()), false);
  const auto share = page.scrapeRemoteScreenShare(main);
  ASSERT_TRUE(share);
  EXPECT_TRUE(share->screen);
  EXPECT_GT(share->width, 0);
  EXPECT_LT(share->width, 1);
  const auto frame = windows.front()->frame();
  ASSERT_TRUE(frame);
  EXPECT_DOUBLE_EQ(share->ar, frame->size.width / frame->size.height);
  EXPECT_TRUE(page.scrapeIsScreensharingLocally(main));
  EXPECT_FALSE(page.isAudioMerged(windows.front()));
  const auto mic = scraping.findElement(windows.front(), "", UiElementSelector::inArray("AXDOMClassList", "fswXR"), 40);
  ASSERT_TRUE(mic);
  EXPECT_TRUE(mic->performAction("AXPress"));
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return page.isNotMuted(windows.front()) == true; }));

  // The roster: the local tile (muted, host-marked), the speaker's tile and
  // the overflow count; the local user's name from the people panel.
  // The tiles reach the browser's tree as the page lays them out.
  auto roster = page.scrapeMeetingParticipants(main);
  qmtest::waitUntil(qmtest::kStepLimit, [&] {
    roster = page.scrapeMeetingParticipants(main);
    return roster.participants.size() >= 2;
  });
  ASSERT_EQ(roster.participants.size(), 2u);
  EXPECT_EQ(roster.collapsed, 3);
  const auto& ada = roster.participants[0];
  const auto& bob = roster.participants[1];
  EXPECT_EQ(ada.name, "Ada Stand");
  EXPECT_FALSE(ada.audioOn);
  EXPECT_FALSE(ada.isActiveSpeaker);
  EXPECT_EQ(bob.name, "Bob Remote");
  EXPECT_TRUE(bob.audioOn);
  EXPECT_TRUE(bob.isActiveSpeaker);
  EXPECT_NE(ada.id, bob.id);
  EXPECT_EQ(page.getHostId(), ada.id);
  ASSERT_TRUE(ada.mixedRect && bob.mixedRect);
  EXPECT_GT(bob.mixedRect->x, ada.mixedRect->x);
  EXPECT_DOUBLE_EQ(ada.mixedRect->width, bob.mixedRect->width);
  EXPECT_GT(ada.mixedRect->width, 0);
  EXPECT_EQ(page.scrapeLocalUserName(main), "Ada Stand");

  // A click opens the call's picture-in-picture window: found as such, its
  // roster read, the local name from its host-marked tile.
  const auto popOut = scraping.findElement(windows.front(), "", UiElementSelector::eq("AXTitle", "Pop out"), 30);
  ASSERT_TRUE(popOut);
  EXPECT_TRUE(popOut->performAction("AXPress"));
  Scraper::Wrappers pips;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    pips = Scraper::getGoogleMeetPIPWindows(scraping, pid);
    return !pips.empty();
  })) << "no picture-in-picture window";
  const GoogleMeetWindow popout{GoogleMeetWindow::Kind::popout, pips.front()};
  GoogleMeetScraper::RosterScrape pipRoster;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    pipRoster = page.scrapeMeetingParticipants(popout);
    return !pipRoster.participants.empty();
  }));
  ASSERT_EQ(pipRoster.participants.size(), 1u);
  EXPECT_EQ(pipRoster.participants[0].id, ada.id);
  EXPECT_EQ(pipRoster.collapsed, std::nullopt);
  EXPECT_EQ(page.scrapeLocalUserName(popout), "Ada Stand");

  // The detection probe, armed as a detector that saw no meeting, finds the
  // call on screen and names it.
  base::ManualScheduler probeTime;
  auto probeLog = std::make_shared<CapturedLog>();
  auto probe = GoogleMeetProbe::create({"Chromium", "chromium", std::shared_ptr<base::Executor>(&probeTime, [](base::Executor*) {}),
                                        &probeTime, std::make_shared<LogContext>(probeLog, nullptr, probeTime), &scraping});
  GoogleMeetProbe::Operations operations{
      [] { return true; }, [] { return true; }, [] { return false; },
      [&](int id) { return Scraper::getGoogleMeetGeneralWindows(scraping, id); },
      [&](int id) { return Scraper::getGoogleMeetPIPWindows(scraping, id); }};
  probe->armMissedDetection(pid, "noRichCregCandidates", operations);
  probeTime.advance(GoogleMeetProbe::kMissedDetectionDelay);
  EXPECT_EQ(probeLog->lines().back(),
            "MEETING_PROBE: missed_detection app=Chromium bundle=chromium context=noRichCregCandidates "
            "scrapedUrl=https://meet.google.com/abc-defg-hij scrapedCode=abc-defg-hij dtFromArm=15.0s");
  probe->shutdown();

  // Leaving the call shows the after-call screen: no call window any more,
  // and the window's Meet address.
  const auto leave = scraping.findElement(windows.front(), "", UiElementSelector::eq("AXTitle", "Leave call"), 30);
  ASSERT_TRUE(leave);
  EXPECT_TRUE(leave->performAction("AXPress"));
  std::vector<std::string> left;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    left = Scraper::getGoogleMeetAfterCallLeftURLs(scraping, windows.front());
    return !left.empty();
  }));
  // Each element of the page names the page's address.
  for (const auto& url : left) EXPECT_EQ(url, "https://meet.google.com/abc-defg-hij?left=1");
  EXPECT_TRUE(Scraper::getGoogleMeetGeneralWindows(scraping, pid).empty());
  // No microphone button on the page: no mute state, rather than "on".
  EXPECT_EQ(page.isNotMuted(windows.front()), std::nullopt);
  EXPECT_FALSE(GoogleMeetScraper::hasActiveCallControls(scraping, windows.front()));
  toolkit->shutdown();
}

}  // namespace
}  // namespace plenum
