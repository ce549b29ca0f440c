// The Teams window discovery and in-meeting scraper in real Chromium on a
// private desktop, over AT-SPI, against the stand-in Teams call page served
// by a loopback HTTPS server under the Teams host name: the pre-join screen
// is no call, the call window and its selected tab are found, the page's
// participants, mute button, speaker, share button and remote share are
// read, the browser's tab-sharing bar is seen, and leaving ends the call.

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/teams_participant_keys.h"
#include "plenum/teams/teams_scraper.h"
#include "plenum/teams/teams_top_level_scraper.h"
#include "native_toolkit.h"
#include "testing/chromium_browser.h"
#include "testing/desktop_session.h"
#include "testing/https_stand_in.h"
#include "testing/listed_processes.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using S = UiElementSelector;

std::string callPage() {
  std::ifstream file(TEAMS_CALL_PAGE, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string summary(const TeamsScraper::Participants& participants) {
  std::string out;
  for (const auto& [p, host] : participants) {
    out += p.name + (host ? " [me]" : "") + (p.audioOn ? "" : " muted") + (p.isActiveSpeaker ? " speaking" : "") + "; ";
  }
  return out;
}

struct TeamsInChromium : ::testing::Test {
  qmtest::TempDir dir;
  const std::string page = callPage();
  qmtest::HttpsStandIn site{"teams.microsoft.com", [this](httplib::Server& server) {
                              server.Get("/v2/", [this](const httplib::Request&, httplib::Response& response) {
                                response.set_content(page, "text/html; charset=utf-8");
                              });
                            }};
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::ChromiumBrowser chromium{session, {.userDataDir = dir / "cfg",
                                             .url = "https://teams.microsoft.com/v2/?meetingjoin=true#/l/meetup-join/x",
                                             .loopbackHosts = {{site.host(), site.port()}},
                                             .extraArguments = {"--auto-accept-this-tab-capture"}}};
  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  std::shared_ptr<AxToolkit> toolkit = [this] {
    auto processes = std::make_shared<qmtest::ListedProcesses>();
    processes->add(chromium.pid(), "chromium");
    return test::nativeToolkit(platform, processes);
  }();
  UiScrapingService& scraping = toolkit->scraping();

  ~TeamsInChromium() override { toolkit->shutdown(); }

  // Presses the page's button named `name`.
  void press(const std::shared_ptr<AXUIWrapper>& window, const std::string& name) {
    auto button = scraping.findElement(window, "", S::all({S::eq("AXRole", "AXButton"), S::eq("AXTitle", name)}), 60);
    ASSERT_TRUE(button) << name;
    EXPECT_TRUE(button->performAction("AXPress")) << name;
  }
};

TEST_F(TeamsInChromium, TheCallIsFoundAndItsPageRead) {
  const int pid = chromium.pid();
  std::optional<TeamsTopLevelScraper::SelectedTabWindow> selected;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    selected = TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(scraping, pid);
    return selected && scraping.findElement(selected->window, "", S::eq("AXDOMIdentifier", "prejoin-join-button"), 60);
  })) << "no Teams tab in Chromium";
  EXPECT_TRUE(selected->tab->title().value_or("").starts_with("Meeting with Jane Doe | Microsoft Teams"))
      << selected->tab->title().value_or("");

  // The pre-join screen is no call.
  TeamsTopLevelScraper top(*toolkit);
  EXPECT_FALSE(qmtest::waitUntil(3s, [&] { return !top.getTeamsWebMeetingWindows(pid).empty(); }));

  press(selected->window, "Join now");
  TeamsTopLevelScraper::Wrappers windows;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    windows = top.getTeamsWebMeetingWindows(pid);
    return !windows.empty();
  })) << "the call window is not found";
  ASSERT_EQ(windows.size(), 1u);
  const auto window = windows.front();
  EXPECT_EQ(window->element(), selected->window->element());
  EXPECT_EQ(TeamsTopLevelScraper::findTeamsWebWindowBySelectedTab(scraping, pid)->window->element(), window->element());
  auto document = scraping.findElement(window, "", S::eq("AXRole", "AXWebArea"), 60);
  ASSERT_TRUE(document);
  auto address = document->getAttribute("AXDocument");
  ASSERT_TRUE(address && address->get<std::string>());
  EXPECT_EQ(TeamsTopLevelScraper::canonicalTeamsWebUrl(*address->get<std::string>()),
            "https://teams.microsoft.com/v2/?meetingjoin=true");

  // The page: its participants (in the page's own language), the microphone,
  // the speaker, the share button and a remote share.
  std::map<std::string, std::int64_t> table;
  TeamsScraper scraper(toolkit, [&](const std::string&, const std::string& key) {
    return table.try_emplace(key, static_cast<std::int64_t>(table.size())).first->second;
  });
  auto participants = scraper.scrapeMeetingParticipants(window);
  EXPECT_EQ(scraper.texts().teamsLocale(), "en-US");
  EXPECT_EQ(summary(participants), "Sam Local [me]; Doe, Jane muted; Host; ");
  ASSERT_EQ(participants.size(), 3u);
  EXPECT_EQ(participants[0].first.id, table.at(localUserKey()));
  EXPECT_NE(participants[2].first.id, participants[0].first.id) << "a remote Host is not the local user";
  for (const auto& [p, host] : participants) {
    ASSERT_TRUE(p.mixedRect) << p.name;
    EXPECT_GT(p.mixedRect->width, 0) << p.name;
    EXPECT_LT(p.mixedRect->x + p.mixedRect->width, 1) << p.name;
  }
  EXPECT_FALSE(scraper.isWindowCompact(window));
  EXPECT_TRUE(scraper.isShareContentButtonScrapable(window));
  EXPECT_FALSE(scraper.isCurrentUserMuted(window));
  EXPECT_FALSE(scraper.getRemoteScreenShareRect(window));
  // A recorder tick reads the tree once for all its scrapes, and the same.
  AXUIWrapper::withTraversalCache([&] {
    EXPECT_EQ(summary(scraper.scrapeMeetingParticipants(window)), summary(participants));
    EXPECT_FALSE(scraper.getRemoteScreenShareRect(window));
    EXPECT_FALSE(scraper.isWindowCompact(window));
    EXPECT_FALSE(scraper.isCurrentUserMuted(window->application()));
  });

  press(window, "Mute mic");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return scraper.isCurrentUserMuted(window); }));
  EXPECT_TRUE(scraper.isCurrentUserMuted(window->application())) << "the recorder asks below the browser";
  press(window, "Jane speaks");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return summary(scraper.scrapeMeetingParticipants(window)) == "Sam Local [me]; Doe, Jane muted speaking; Host; ";
  }));
  press(window, "Jane shares");
  std::optional<MixedVideoRect> share;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return (share = scraper.getRemoteScreenShareRect(window)).has_value(); }));
  if (share) {
    EXPECT_TRUE(share->screen);
    EXPECT_GT(share->width, 0);
    EXPECT_LT(share->width, 1);
  }

  // Presenting the Teams tab itself: the browser shows its tab-sharing bar,
  // but in Teams' own window, which is no other shared tab.
  EXPECT_EQ(TeamsTopLevelScraper::discoverScreensharedTabWindows(scraping, window->application()),
            std::make_pair(false, TeamsTopLevelScraper::Wrappers{}));
  press(window, "Share content");
  std::pair<bool, TeamsTopLevelScraper::Wrappers> tabShare;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    tabShare = TeamsTopLevelScraper::discoverScreensharedTabWindows(scraping, window->application());
    return tabShare.first;
  })) << "no tab-sharing bar";
  EXPECT_TRUE(tabShare.second.empty());

  // Leaving ends the call (once the cached window has aged).
  press(window, "Leave");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return top.getTeamsWebMeetingWindows(pid).empty(); }));
}

}  // namespace
}  // namespace plenum
