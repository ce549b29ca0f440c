// The Zoom scraper: which script runs, what its answers become, that only
// scripts matching their pinned checksum run, and that each recording's
// scraper fetches its script afresh.
#include "plenum/zoom/zoom_scraper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "testing/temp_dir.h"
#include "toolkit_test_support.h"
#include "plenum/zoom/zoom_client_version.h"
#include "plenum/zoom/zoom_scraping_logic.h"
#include "zoom_scraping_test_support.h"

namespace plenum::test {
namespace {

using nlohmann::json;
using platform::LogLevel;

std::string pin(const std::string& name, const std::string& source) {
  return name + "@sha256:" + base::sha256Hex(source);
}

// A script whose title answer names it.
std::string titled(const std::string& title) {
  return "var ZoomScraperScripts = { scrapeMeetingTitle(root) { return '" + title + "' } }";
}

struct Fixture {
  Fixture() { t.load(kMeetingScene); }

  void write(const std::string& file, const std::string& text) { std::ofstream(folder.path() / file) << text; }

  std::unique_ptr<ZoomScraper> scraper(std::shared_ptr<ZoomScrapingLogic> logic,
                                       std::optional<std::string> version = std::nullopt) {
    ZoomScraper::Sources sources;
    sources.logic = std::move(logic);
    sources.readZoomVersion = [version](const PlenumLogger&) { return version; };
    sources.idForString = [](const std::string& group, const std::string& text) -> std::int64_t {
      return group == "participants" ? static_cast<std::int64_t>(text.size()) : -1;
    };
    return std::make_unique<ZoomScraper>(*t.toolkit, std::move(sources), t.log, "window-1");
  }
  std::unique_ptr<ZoomScraper> fromFolder(std::optional<std::string> version = std::nullopt) {
    return scraper(std::make_shared<ZoomScrapingLogic>(ZoomScrapingLogic::Options{.developmentFolder = folder.path()}),
                   version);
  }
  std::vector<std::string> logged(LogLevel level) {
    std::vector<std::string> lines;
    for (const auto& line : t.sim.desktop->logLines()) {
      if (line.category == "ZoomScraper" && line.level == level) lines.push_back(line.message);
    }
    return lines;
  }

  Toolkit t;
  qmtest::TempDir folder;
};

TEST(ZoomScraperTest, TheManifestNamesTheScriptAndAPinnedOneRunsOnlyWhenItsChecksumMatches) {
  const std::string v6 = titled("six"), latest = titled("latest");
  const std::string missing = "ERROR: Failed to load scraping code -- latest not found in manifest! Scraping will not work.";
  const std::string badManifest = "FAILED to load manifest! Call recording will not work properly.";
  struct Case {
    const char* what;
    std::string manifest;
    std::optional<std::string> version;
    std::optional<std::string> title;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"version entry", R"({"6.0.1": ")" + pin("six", v6) + R"(", "latest": ")" + pin("latest", latest) + R"("})",
       "6.0.1", "six", {}},
      {"only latest", R"({"latest": ")" + pin("latest", latest) + R"("})", "6.0.1", "latest", {}},
      {"no version", R"({"6.0.1": ")" + pin("six", v6) + R"(", "latest": ")" + pin("latest", latest) + R"("})",
       std::nullopt, "latest", {}},
      {"array", "[1, 2]", "6.0.1", std::nullopt, {badManifest, missing}},
      {"non-text value", R"({"latest": 3})", "6.0.1", std::nullopt, {badManifest, missing}},
      // The provider's plain form: version -> script base name.
      {"names only", R"({"6.0.1": "six", "latest": "latest"})", "6.0.1", "six", {}},
      {"named, no version", R"({"6.0.1": "six", "latest": "latest"})", std::nullopt, "latest", {}},
      {"path in name", R"({"latest": "../latest@sha256:)" + base::sha256Hex(latest) + R"("})", std::nullopt,
       std::nullopt, {"Scraping manifest entry latest names no script file; it is ignored", missing}},
      {"path as name", R"({"latest": "../latest"})", std::nullopt, std::nullopt,
       {"Scraping manifest entry latest names no script file; it is ignored", missing}},
      {"tampered", R"({"latest": ")" + pin("latest", v6) + R"("})", std::nullopt, std::nullopt,
       {"ERROR: Failed to load scraping code - The script latest.js does not match its checksum; it is not run"}},
      {"not JSON", "{", std::nullopt, std::nullopt,
       {"ERROR: Failed to load scraping code - The scraping manifest is not JSON"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.write("six.js", v6);
    f.write("latest.js", latest);
    f.write("manifest.json", c.manifest);
    auto scraper = f.fromFolder(c.version);
    EXPECT_EQ(scraper->hasScript(), c.title.has_value()) << c.what;
    EXPECT_EQ(scraper->scrapeMeetingTitle(*f.t.app(101)), c.title) << c.what;
    auto errors = f.logged(LogLevel::error);
    if (!c.title) {
      // Without a script every call is a reference error, logged as such.
      ASSERT_FALSE(errors.empty()) << c.what;
      EXPECT_NE(errors.back().find("ZoomScraperScripts"), std::string::npos) << c.what;
      errors.pop_back();
    }
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(f.logged(LogLevel::info).front(),
              "Loading scraping JS logic for Zoom Version " + c.version.value_or("latest")) << c.what;
  }
}

TEST(ZoomScraperTest, AnswersAreConvertedAsTheScriptGivesThem) {
  Fixture f;
  const std::string script = R"(
    var m = 0, s = 0, n = 0, j = 0;
    var ZoomScraperScripts = {
      isNotMuted(root) { return [undefined, 0, "", "x", {}][m++ % 5] },
      findScreenShareEl(root) {
        return s++ % 2 ? {title: "plain"}
                           : uiScrapingService.jsfindElement2(root, ["eq", "AXTitle", "Mute"], 5, ["share"]) },
      scrapeLocalUserName(root) { return [null, undefined, 42, root.title][n++ % 4] },
      scrapeMeetingTitle(root) { console.log("asked"); console.warn("title of " + root.title); return recorder.getIdForString2("participants", "Alice") },
      scrapeJS(root) {
        const full = {id: 1, uniqueId: "u1", name: "Ann", videoOn: true, audioOn: false, isActiveSpeaker: true};
        const partial = {id: 2, uniqueId: "u2", name: "Ben", videoOn: true, audioOn: false};
        const second = {id: 3, uniqueId: "u3", name: "Cy", videoOn: false, audioOn: true, isActiveSpeaker: false,
                        email: "cy@example.com"};
        return j++ % 2 ? "not a list" : [full, "text", partial, second, 7];
      }
    })";
  f.write("z.js", script);
  f.write("manifest.json", R"({"latest": ")" + pin("z", script) + R"("})");
  auto scraper = f.fromFolder("5.0");
  auto window = f.t.element(101, "window");

  std::vector<bool> truths;
  for (int i = 0; i < 5; ++i) truths.push_back(scraper->isNotMuted(*window));
  EXPECT_EQ(truths, (std::vector<bool>{false, false, false, true, true}));

  auto share = scraper->findScreenShareEl(*window);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->title(), "Mute");
  EXPECT_EQ(scraper->findScreenShareEl(*window), nullptr);

  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 4; ++i) names.push_back(scraper->scrapeLocalUserName(*window));
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "42", "Zoom Meeting"}));

  EXPECT_EQ(scraper->scrapeMeetingTitle(*window), "5");
  EXPECT_EQ(f.logged(LogLevel::info).back(), "asked");
  // The system log keeps warnings with the errors.
  EXPECT_EQ(f.logged(LogLevel::error), std::vector<std::string>{"title of Zoom Meeting"});

  auto participants = scraper->scrapeJS(*window);
  ASSERT_EQ(participants.size(), 2u);
  EXPECT_EQ(participants[0].name, "Ann");
  EXPECT_TRUE(participants[0].isActiveSpeaker);
  EXPECT_EQ(participants[1].email, "cy@example.com");
  EXPECT_EQ(f.logged(LogLevel::error).size(), 1u);
  EXPECT_TRUE(scraper->scrapeJS(*window).empty());
  EXPECT_EQ(f.logged(LogLevel::error).back(), "Find video participants failed");
}

TEST(ZoomScraperTest, TheManifestsEntryChoosesThePinnedOrPlainScriptAndATamperedOneIsRefused) {
  ScrapingProvider provider;
  provider.server.setScrapingFile("good.js", titled("good"));
  provider.server.setScrapingFile("bad.js", titled("changed"));
  provider.server.setScrapingFile("plain.js", titled("plain"));
  provider.server.setScrapingFile("manifest.json", R"({"6.1": ")" + pin("bad", titled("bad")) + R"(", "6.2": "plain", )" +
                                                      R"("latest": ")" + pin("good", titled("good")) + R"("})");
  auto logic = provider.logic();
  Fixture f;
  EXPECT_EQ(f.scraper(logic)->scrapeMeetingTitle(*f.t.app(101)), "good");

  // A manifest entry without a pin: the provider's script as it serves it.
  EXPECT_EQ(f.scraper(logic, "6.2")->scrapeMeetingTitle(*f.t.app(101)), "plain");

  auto tampered = f.scraper(logic, "6.1");
  EXPECT_FALSE(tampered->hasScript());
  EXPECT_EQ(tampered->scrapeMeetingTitle(*f.t.app(101)), std::nullopt);
  auto errors = f.logged(LogLevel::error);
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "ERROR: Failed to load scraping code - The script bad.js does not match its checksum; it is not run"),
            errors.end());
}

// Nothing is kept between recordings: a script the provider fixes (and
// re-pins, where its entry pins it) reaches the next recording, which asks
// for the manifest and the script again; a recording keeps the script it
// started with.
TEST(ZoomScraperTest, EachRecordingFetchesTheManifestAndItsScriptAfresh) {
  const std::string broken = titled("broken"), fixed = titled("fixed");
  struct Case {
    const char* what;
    std::string before;  // the manifest's "latest" entry before the fix
    std::string after;   // and after it
  };
  const std::vector<Case> cases = {
      {"plain entry", "zoom", "zoom"},
      {"pinned entry", pin("zoom", broken), pin("zoom", fixed)},
  };
  for (const auto& c : cases) {
    ScrapingProvider provider;
    Fixture f;
    const auto scrapers = ZoomScraper::maker(
        f.t.toolkit, provider.logic(), [](const PlenumLogger&) { return std::optional<std::string>("6.0"); }, f.t.log);
    provider.server.setScrapingFile("manifest.json", json({{"latest", c.before}}).dump());
    provider.server.setScrapingFile("zoom.js", broken);
    const auto first = scrapers(nullptr, "window-1");
    EXPECT_EQ(first->scrapeMeetingTitle(*f.t.app(101)), "broken") << c.what;

    provider.server.setScrapingFile("manifest.json", json({{"latest", c.after}}).dump());
    provider.server.setScrapingFile("zoom.js", fixed);
    const auto second = scrapers(nullptr, "window-2");
    EXPECT_EQ(second->scrapeMeetingTitle(*f.t.app(101)), "fixed") << c.what;
    EXPECT_EQ(first->scrapeMeetingTitle(*f.t.app(101)), "broken") << c.what;
    EXPECT_EQ(provider.fetched("manifest.json"), 2u) << c.what;
    EXPECT_EQ(provider.fetched("zoom.js"), 2u) << c.what;
  }
}

TEST(ZoomScraperTest, AStalledManifestServerIsGivenUpOnAndAskedAgainLater) {
  ScrapingProvider provider;
  provider.server.stallNext(std::string(qmtest::ProviderServer::kScrapingLogicPath) + "/manifest.json");
  provider.server.setScrapingFile("good.js", titled("good"));
  provider.server.setScrapingFile("manifest.json", R"({"latest": ")" + pin("good", titled("good")) + R"("})");
  auto logic = provider.logic(std::chrono::milliseconds(200));
  Fixture f;
  EXPECT_FALSE(f.scraper(logic)->hasScript());
  const std::string expected = "ERROR: Failed to load scraping code - Could not fetch " + provider.server.scrapingLogicUrl() + "/manifest.json";
  auto errors = f.logged(LogLevel::error);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().rfind(expected, 0), 0u) << errors.front();
  provider.server.releaseStalls();
  EXPECT_TRUE(f.scraper(logic)->hasScript());
}

TEST(ZoomScraperTest, TheDevelopmentFolderCountsOnlyUnderTheSwitchAndWhenAbsolute) {
  using Env = std::map<std::string, std::string, std::less<>>;
  const std::vector<std::pair<Env, std::optional<std::filesystem::path>>> cases = {
      {{{"PLENUM_SCRAPING_LOGIC_DIR", "/opt/logic"}}, std::nullopt},
      {{{"PLENUM_DESKTOP_SDK_DEV", ""}, {"PLENUM_SCRAPING_LOGIC_DIR", "/opt/logic"}}, "/opt/logic"},
      {{{"PLENUM_DESKTOP_SDK_DEV", "1"}, {"PLENUM_SCRAPING_LOGIC_DIR", "../scraping-logic"}}, std::nullopt},
      {{{"PLENUM_DESKTOP_SDK_DEV", "1"}}, std::nullopt},
  };
  for (const auto& [env, folder] : cases) {
    EXPECT_EQ(ZoomScrapingLogic::developmentFolder(base::fixedEnvironment(env)), folder) << env.size();
  }
}

TEST(ZoomScraperTest, TheClientVersionComesFromTheInstalledPackage) {
  const std::string other = "Package: zoomer\nStatus: install ok installed\nVersion: 1.0\n\n";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {other + "Package: zoom\nStatus: install ok installed\nArchitecture: amd64\nVersion: 6.2.5.2158\n", "6.2.5.2158"},
      {"Package: zoom\r\nVersion: 6.0\r\nStatus: install ok installed\r\n\r\n", "6.0"},
      {other + "Package: zoom\nStatus: deinstall ok config-files\nVersion: 5.0\n", std::nullopt},
      {other, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(dpkgInstalledVersion(text, "zoom"), version) << text;
}

}  // namespace
}  // namespace plenum::test
