// The Teams interface texts: the compiled-in table is the data file byte for
// byte and sound; the language of a Teams interface is detected and matched
// to a table.
#include "plenum/teams/teams_texts.h"

#include <fstream>
#include <sstream>

#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/teams/localization_utils.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

const TeamsTexts& table() { return TeamsTexts::shared(); }

std::string text(std::string_view tag, std::string_view key) {
  const auto* language = table().find(tag);
  if (!language) return "<no " + std::string(tag) + ">";
  return std::string(TeamsTexts::text(*language, key).value_or("<none>"));
}

// The participant mute test: the muted text present and the unmuted absent.
bool mutedBy(std::string_view description, std::string_view muted, std::string_view unmuted) {
  return description.find(muted) != std::string_view::npos && description.find(unmuted) == std::string_view::npos;
}

TEST(TeamsTexts, CompiledTableIsTheDataFileAndSound) {
  std::ifstream file(TEAMS_TEXTS_JSON, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const auto fromFile = TeamsTexts::parse(content.str());
  ASSERT_EQ(fromFile.languages().size(), table().languages().size());
  for (std::size_t i = 0; i < fromFile.languages().size(); ++i) {
    EXPECT_EQ(fromFile.languages()[i].texts, table().languages()[i].texts) << fromFile.languages()[i].tag;
  }
  EXPECT_EQ(table().problems(), std::vector<std::string>{});
  EXPECT_EQ(table().keys().size(), 14u);
  for (const auto& language : table().languages()) {
    if (!language.partial) {
      EXPECT_EQ(language.texts.size(), 14u) << language.tag;
    }
  }
  EXPECT_EQ(table().find("en-gb")->texts, table().find("en-us")->texts);
}

TEST(TeamsTexts, ProblemsNameEveryKindOfFault) {
  const auto faulty = TeamsTexts::parse(R"({"keys": ["a", "b", "a"], "languages": [
      {"tag": "xx-yy", "texts": [["b", "B"], ["a", "A"], ["a", "A2"], ["c", "C"]]},
      {"tag": "Zz-zz", "partial": true, "texts": [["a", ""]]},
      {"tag": "xx-yy", "partial": true, "texts": []}]})");
  EXPECT_EQ(faulty.problems(), (std::vector<std::string>{
                                   "key a is listed twice", "xx-yy has a out of order", "xx-yy has a twice",
                                   "xx-yy has the unknown key c", "Zz-zz is not in lower case",
                                   "Zz-zz has an empty text for a", "xx-yy has two tables"}));
  EXPECT_EQ(TeamsTexts::parse(R"({"keys": ["a", "b"], "languages": [{"tag": "q", "texts": [["a", "A"]]}]})")
                .problems(),
            std::vector<std::string>{"q lacks b"});
  EXPECT_THROW(TeamsTexts::parse(R"({"keys": ["a"]})"), std::runtime_error);
  EXPECT_THROW(TeamsTexts::parse(R"({"keys": ["a"], "languages": [{"tag": "q", "texts": [["a"]]}]})"),
               std::runtime_error);
}

TEST(TeamsTexts, CharactersThatAreEasyToLoseAreKept) {
  EXPECT_EQ(text("pt-br", "calling_mute_aria_label"), "Ativar mudo do\u00a0microfone");
  EXPECT_EQ(text("pt-br", "calling_unmute_aria_label"), "Desativar mudo\u00a0do microfone");
  EXPECT_EQ(text("de-de", "callParticipant_screensharing_notInControl"), "Von {{sharer}} freigegebener Inhalt ");
  EXPECT_EQ(text("ja-jp", "callParticipant_screensharing_notInControl"),
            "{{sharer}} さんによって共有されているコンテンツ");
  EXPECT_EQ(text("fr-fr", "calling_unmute_aria_label"), "Réactiver le micro");
  EXPECT_EQ(text("en-us", "calling_call_monitor_window_title"), "Meeting compact view | {{callMonitorTitle}}");
}

// Where one language's muted text is part of its unmuted text ("ミュート" in
// "ミュート解除"), containment alone would call an unmuted person muted; the
// scrapers' test (muted present, unmuted absent) must tell every pair apart.
TEST(TeamsTexts, MutedAndUnmutedTextsAreToldApartInEveryLanguage) {
  const std::pair<const char*, const char*> pairs[] = {
      {"aria_calling_roster_muted", "aria_calling_roster_unmuted"},
      {"calling_mute_aria_label", "calling_unmute_aria_label"}};
  int checked = 0;
  for (const auto& language : table().languages()) {
    for (const auto& [mutedKey, unmutedKey] : pairs) {
      auto muted = TeamsTexts::text(language, mutedKey);
      auto unmuted = TeamsTexts::text(language, unmutedKey);
      if (!muted || !unmuted) continue;
      ++checked;
      EXPECT_NE(*muted, *unmuted) << language.tag;
      EXPECT_TRUE(mutedBy("Alice, " + std::string(*muted) + ", x", *muted, *unmuted)) << language.tag << mutedKey;
      EXPECT_FALSE(mutedBy("Alice, " + std::string(*unmuted) + ", x", *muted, *unmuted)) << language.tag << mutedKey;
    }
  }
  EXPECT_EQ(checked, 3 * 2 + 3);  // en-gb, en-us, ja-jp both pairs; de-de, fr-fr, pt-br the button labels
}

TEST(TeamsTexts, TagsMatchTablesByCaseAndPrimaryLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"de-de", "de-de"}, {"DE-DE", "de-de"}, {"de-AT", "de-de"}, {"de", "de-de"}, {"en-ca", "en-gb"},
      {"EN-US", "en-us"}, {"pt-PT", "pt-br"}, {"en", nullptr},    {"", nullptr},   {"xx-yy", nullptr}};
  for (const auto& [tag, expected] : cases) {
    const auto* found = table().match(tag);
    EXPECT_EQ(found ? found->tag : "<none>", expected ? expected : "<none>") << tag;
  }
}

struct Localization : ::testing::Test {
  Toolkit t;
  UiScrapingService scraping{*t.toolkit};
  PlenumLogger logger{t.log, std::string(kPlenumSubsystem), "LocalizationUtils"};
  LocalizationUtils utils{logger};

  void loadApp(std::string_view language) {
    t.load(std::string(R"({"applications": [{"pid": 7, "name": "Teams"}],
      "accessibility": {"applications": [{"pid": 7, "children": [
        {"id": "w", "role": "AXWindow", "windowId": 3, "children": [
          {"id": "plain", "role": "AXGroup", "attributes": {"AXLanguage": "en"}},
          {"id": "doc", "role": "AXWebArea", "attributes": {"AXLanguage": ")") +
           std::string(language) + R"("}}]}]}]}})");
  }
};

TEST_F(Localization, DetectionLogsAChangeOnceAndLookupsFollowIt) {
  EXPECT_EQ(utils.teamsLocale(), "en-us");
  EXPECT_EQ(utils.text("calling_mute_aria_label"), "Mute mic");
  loadApp("de-de");
  utils.detectTeamsLocale(scraping, 7);
  utils.detectTeamsLocale(scraping, 7);
  EXPECT_EQ(utils.teamsLocale(), "de-de");
  EXPECT_EQ(t.logged("LocalizationUtils"), std::vector<std::string>{"Found new MS Teams locale: en-us -> de-de"});
  EXPECT_EQ(utils.text("calling_mute_aria_label"), "Mikrofon stummschalten");
  EXPECT_EQ(utils.withLocalizedText("calling_unmute_aria_label", [](const std::string& s) { return s.size(); }),
            std::optional<std::size_t>(26));
}

TEST_F(Localization, OnlyABareEnglishElementLeavesTheLanguage) {
  t.load(R"({"applications": [{"pid": 7, "name": "Teams"}],
    "accessibility": {"applications": [{"pid": 7, "children": [
      {"id": "w", "role": "AXWindow", "attributes": {"AXLanguage": "en"}}]}]}})");
  utils.setTeamsLocale("fr-fr");
  utils.detectTeamsLocale(scraping, 7);
  EXPECT_EQ(utils.teamsLocale(), "fr-fr");
}

TEST_F(Localization, TheWebDocumentsLanguageServesABrowserWindow) {
  loadApp("ja-JP");
  utils.detectFromDocument(scraping, t.element(7, "w"));
  EXPECT_EQ(utils.teamsLocale(), "ja-JP");
  EXPECT_EQ(utils.text("aria_calling_roster_unmuted"), "ミュート解除");
  utils.setTeamsLocale("en-ca");
  EXPECT_EQ(utils.teamsLocale(), "en-gb");
}

TEST_F(Localization, AMissingKeyYieldsNothingAndIsReportedOncePerLanguage) {
  utils.setTeamsLocale("xx-yy");  // no table: the English texts
  EXPECT_EQ(utils.text("calling_is_me_video"), "Myself video");
  utils.setTeamsLocale("fr-fr");
  bool called = false;
  auto none = utils.withLocalizedText("calling_is_me_video", [&](const std::string&) {
    called = true;
    return std::optional<int>(1);
  });
  EXPECT_FALSE(none);
  EXPECT_FALSE(called);
  EXPECT_FALSE(utils.text("calling_is_me_video"));
  EXPECT_FALSE(utils.text("no_such_key"));
  const std::string line = "Couldn't localization key calling_is_me_video in locale fr-fr This should never happen.";
  auto lines = t.logged("LocalizationUtils");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
  EXPECT_EQ(lines.back(), "Couldn't localization key no_such_key in locale fr-fr This should never happen.");
}

}  // namespace
}  // namespace plenum::test
