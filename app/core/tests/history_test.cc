#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "app_state_fixture.h"
#include "quill/core/history_item.h"
#include "quill/core/history_store.h"
#include "quill/core/settings_keys.h"

namespace quill::test {
namespace {

std::string storedHistory(const platform::SettingsStore& settings, std::string_view key = keys::kHistoryItems) {
  auto data = settings.dataValue(key);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

void storeHistory(platform::SettingsStore& settings, const std::string& json) {
  settings.set(keys::kHistoryItems, platform::Bytes(json.begin(), json.end()));
}

using HistoryTest = AppStateTest;

TEST_F(HistoryTest, TheHundredAndFirstEntryDropsTheOldest) {
  auto state = makeState();
  for (int i = 0; i < 101; ++i) {
    state->addDictationToHistory("entry " + std::to_string(i), SayMode::dictation);
    scheduler.advance(std::chrono::seconds(1));
  }
  ASSERT_EQ(state->historyItems().size(), 100u);
  EXPECT_EQ(state->historyItems().front().text, "entry 100");
  EXPECT_EQ(state->historyItems().back().text, "entry 1");

  auto reloaded = makeState();
  EXPECT_EQ(reloaded->historyItems(), state->historyItems());
}

TEST_F(HistoryTest, EntriesRecordTheModeOfTheirRunTrimmedTextAndMeetings) {
  auto state = makeState();
  state->setSelectedMode(SayMode::note);
  state->addDictationToHistory("  \n\t ", SayMode::ultra);
  EXPECT_TRUE(state->historyItems().empty());
  state->addDictationToHistory("\n Hello there \u2028", SayMode::ultra);
  state->addMeetingToHistory(SavedMeeting{"post-7", "Weekly sync", "zoom", 3725, 900});

  ASSERT_EQ(state->historyItems().size(), 2u);
  const HistoryItem& meeting = state->historyItems()[0];
  EXPECT_EQ(meeting.mode, "meeting");
  EXPECT_EQ(meeting.kind, HistoryItem::Kind::meeting);
  EXPECT_EQ(meeting.postId, "post-7");
  EXPECT_EQ(meeting.formattedDuration(), "1h 02m");
  const HistoryItem& dictation = state->historyItems()[1];
  EXPECT_EQ(dictation.text, "Hello there");
  EXPECT_EQ(dictation.mode, "ultra");
  EXPECT_EQ(dictation.kind, HistoryItem::Kind::dictation);
  EXPECT_EQ(client->events.back().name, "Setting Changed");
  EXPECT_EQ(client->events.back().properties.at("Setting"), AnalyticsValue(std::string("meeting_recorded")));
}

TEST_F(HistoryTest, AnUnreadableDocumentSurvivesAsABackup) {
  const std::string corrupt = R"([{"id":"not-a-uuid","text":"precious"}])";
  storeHistory(*settings, corrupt);
  auto state = makeState();
  EXPECT_TRUE(state->historyItems().empty());
  EXPECT_EQ(storedHistory(*settings), corrupt);  // untouched until something is added

  state->addDictationToHistory("new", SayMode::dictation);
  EXPECT_EQ(storedHistory(*settings, HistoryStore::kBackupKey), corrupt);
  EXPECT_NE(storedHistory(*settings).find("\"new\""), std::string::npos);
  EXPECT_NE(output().find("history.items.backup"), std::string::npos);

  // A second unreadable document does not replace the first backup.
  storeHistory(*settings, "{broken");
  makeState()->addDictationToHistory("again", SayMode::dictation);
  EXPECT_EQ(storedHistory(*settings, HistoryStore::kBackupKey), corrupt);
  EXPECT_EQ(storedHistory(*settings, "history.items.backup.2"), "{broken");
}

// A date or duration out of range is as unreadable as a broken document:
// the list starts empty and the stored document survives as a backup.
TEST_F(HistoryTest, AnOutOfRangeEntryMakesTheDocumentABackup) {
  const std::string outOfRange =
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"meeting","createdAt":1e300,)"
      R"("kind":"meeting","durationSeconds":9223372036854775808}])";
  storeHistory(*settings, outOfRange);
  auto state = makeState();
  EXPECT_TRUE(state->historyItems().empty());
  state->addDictationToHistory("new", SayMode::dictation);
  EXPECT_EQ(storedHistory(*settings, HistoryStore::kBackupKey), outOfRange);
  ASSERT_EQ(state->historyItems().size(), 1u);
}

TEST(HistoryItemCoding, WritesThePlatformDefaultCoding) {
  HistoryItem item;
  item.id = *base::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  item.text = "Hi";
  item.mode = "note";
  item.createdAt = base::SystemTime(std::chrono::seconds(kReferenceDateOffset + 10) + std::chrono::milliseconds(250));
  auto json = nlohmann::json::parse(*encodeHistory({item}));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_DOUBLE_EQ(json[0]["createdAt"].get<double>(), 10.25);
  EXPECT_EQ(json[0]["kind"], "dictation");
  EXPECT_FALSE(json[0].contains("postId"));
  EXPECT_FALSE(json[0].contains("durationSeconds"));
  EXPECT_FALSE(json[0].contains("summary"));

  auto decoded = decodeHistory(*encodeHistory({item}));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), std::vector<HistoryItem>{item});
}

TEST(HistoryItemCoding, ReadsTolerantlyButRefusesBrokenDocumentsWhole) {
  const std::string entry = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"dictation","createdAt":1)";
  struct Case {
    std::string json;
    bool readable;
  };
  const std::vector<Case> cases{
      {"[{" + entry + "}]", true},                                          // no kind: a dictation
      {"[{" + entry + R"(,"postId":null,"summary":null,"extra":5})" + "]", true},  // nulls and unknown keys
      {"[{" + entry + R"(,"kind":"meeting","durationSeconds":60,"summary":["a"]})" + "]", true},
      {"[{" + entry + R"(,"kind":"call"})" + "]", false},
      {"[{" + entry + R"(,"durationSeconds":"60"})" + "]", false},
      {"[{" + entry + R"(,"durationSeconds":1.5})" + "]", false},
      // Numbers beyond what the entry holds: a date out of the time point's
      // range, a duration above the signed 64-bit range.
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"m","createdAt":1e300}])", false},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"m","createdAt":-1e300}])", false},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"m","createdAt":1e10}])", false},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"m","createdAt":7e9}])", true},
      {"[{" + entry + R"(,"durationSeconds":9223372036854775808})" + "]", false},
      {"[{" + entry + R"(,"durationSeconds":18446744073709551615})" + "]", false},
      {"[{" + entry + R"(,"durationSeconds":9223372036854775807})" + "]", true},
      {"[{" + entry + R"(,"durationSeconds":-9223372036854775808})" + "]", true},
      {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","createdAt":1}])", false},
      {"[{" + entry + "}, 7]", false},
      {R"({"items":[]})", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHistory(c.json).ok(), c.readable) << c.json;

  auto first = decodeHistory(cases[0].json);
  EXPECT_EQ(first.value()[0].kind, HistoryItem::Kind::dictation);
  EXPECT_FALSE(first.value()[0].postId);
  // The ends of the range read as they are.
  auto longest = decodeHistory("[{" + entry + R"(,"durationSeconds":9223372036854775807})" + "]");
  EXPECT_EQ(longest.value()[0].durationSeconds, std::numeric_limits<std::int64_t>::max());
  auto late = decodeHistory(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"t","mode":"m","createdAt":7e9}])");
  EXPECT_EQ(late.value()[0].createdAt, base::SystemTime(std::chrono::seconds(kReferenceDateOffset + 7'000'000'000)));
}

TEST(HistoryItemCoding, FormatsDurations) {
  const std::vector<std::pair<std::int64_t, std::string>> table{
      {0, "0s"}, {45, "45s"}, {59, "59s"}, {60, "1m 00s"}, {725, "12m 05s"},
      {3599, "59m 59s"}, {3600, "1h 00m"}, {3725, "1h 02m"}, {3900, "1h 05m"}};
  for (const auto& [seconds, label] : table) {
    HistoryItem item;
    item.durationSeconds = seconds;
    EXPECT_EQ(item.formattedDuration(), label) << seconds;
  }
  EXPECT_FALSE(HistoryItem{}.formattedDuration());
}

}  // namespace
}  // namespace quill::test
