// The history page: its rows, what their buttons do, and how it follows
// AppState's history.

#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "../../core/tests/app_state_fixture.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/desktop.h"
#include "quill/core/history_store.h"
#include "quill/core/settings_keys.h"
#include "quill/interface/history_item_row.h"
#include "quill/interface/date_text.h"
#include "quill/interface/history_page.h"
#include "quill/interface/subtle_hover.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

HistoryItem dictation(const std::string& text, const std::string& mode = "dictation") {
  HistoryItem item;
  item.id = base::Uuid::random();
  item.text = text;
  item.mode = mode;
  item.createdAt = base::SystemTime(std::chrono::seconds(1'765'000'000));
  item.durationSeconds = 65;
  return item;
}

HistoryItem meeting(std::optional<std::string> postId, std::optional<std::vector<std::string>> summary) {
  HistoryItem item = dictation("Weekly sync", "meeting");
  item.kind = HistoryItem::Kind::meeting;
  item.postId = std::move(postId);
  item.summary = std::move(summary);
  return item;
}

TEST(HistoryItemRowTest, KindLabels) {
  const std::pair<HistoryItem, const char*> cases[] = {
      {dictation("a"), "Dictation"},          {dictation("a", "note"), "Note"},
      {dictation("a", "ultra"), "Ultra"},     {dictation("a", "article"), "Article"},
      {dictation("a", "voice memo"), "Voice Memo"}, {dictation("a", "DICTATION"), "Dictation"},
      {meeting("p", std::nullopt), "Meeting"},
  };
  for (const auto& [item, label] : cases) EXPECT_EQ(HistoryItemRow::kindLabel(item), label) << item.mode;
}

TEST(HistoryItemRowTest, TranscriptAddressKeepsThePostIdOneSegment) {
  EXPECT_EQ(HistoryPage::transcriptAddress("https://web.example", "abc-123"), "https://web.example/app/quill/abc-123");
  EXPECT_EQ(HistoryPage::transcriptAddress("https://web.example", "../x?y#z"),
            "https://web.example/app/quill/..%2Fx%3Fy%23z");
}

class HistoryPageTest : public AppStateTest {
 protected:
  void configureServices(AppState::Services& services) override {
    services.addresses = {std::string(ServerAddresses::kProductionAPI), std::string(ServerAddresses::kProductionWeb)};
  }
  // A state that finds `items` stored, as at start-up.
  std::unique_ptr<AppState> stateWith(const std::vector<HistoryItem>& items) {
    HistoryStore(settings, &console).save(items);
    return makeState();
  }
  std::unique_ptr<HistoryPage> showPage(AppState& state) {
    auto shown = std::make_unique<HistoryPage>(state, [this](const std::string& postId, const base::Uuid&) {
      summaryFetches.push_back(postId);
    });
    shown->resize(700, 500);
    shown->show();
    return shown;
  }
  std::vector<std::string> texts(const HistoryPage& page) const {
    std::vector<std::string> result;
    for (auto* row : page.rows()) result.push_back(row->item().text);
    return result;
  }
  std::vector<std::string> summaryFetches;
};

TEST_F(HistoryPageTest, CountClearButtonAndEmptyStateFollowTheHistory) {
  auto state = stateWith({dictation("second"), dictation("first")});
  auto page = showPage(*state);
  EXPECT_EQ(page->countLabel()->text(), "2 transcriptions");
  EXPECT_TRUE(page->clearButton()->isVisible());
  EXPECT_EQ(texts(*page), (std::vector<std::string>{"second", "first"}));

  // Deleting keeps the others in order and saves at once.
  page->rows()[0]->deleteButton()->click();
  EXPECT_EQ(page->countLabel()->text(), "1 transcription");
  EXPECT_EQ(texts(*page), std::vector<std::string>{"first"});
  EXPECT_EQ(HistoryStore(settings, &console).load().size(), 1u);

  // The last one: an empty list is stored, the empty state shows.
  page->rows()[0]->deleteButton()->click();
  EXPECT_EQ(page->countLabel()->text(), "0 transcriptions");
  EXPECT_FALSE(page->clearButton()->isVisible());
  EXPECT_TRUE(page->showsEmptyState());
  EXPECT_TRUE(settings->value(keys::kHistoryItems).has_value());
}

TEST_F(HistoryPageTest, ClearAsksFirstAndRemovesTheStoredHistory) {
  auto state = stateWith({dictation("one"), dictation("two")});
  auto page = showPage(*state);
  desktop.queueAlertAnswer(1);  // Cancel
  page->clearButton()->click();
  EXPECT_EQ(state->historyItems().size(), 2u);
  desktop.queueAlertAnswer(0);  // Clear
  page->clearButton()->click();
  ASSERT_EQ(desktop.alertsShown().size(), 2u);
  EXPECT_EQ(desktop.alertsShown()[0].request.title, "Clear history?");
  EXPECT_EQ(desktop.alertsShown()[0].request.buttons, (std::vector<std::string>{"Clear", "Cancel"}));
  EXPECT_EQ(desktop.alertsShown()[0].request.defaultButton, 1u);  // Return cancels
  EXPECT_TRUE(state->historyItems().empty());
  EXPECT_FALSE(settings->value(keys::kHistoryItems).has_value());
  EXPECT_TRUE(page->showsEmptyState());
}

TEST_F(HistoryPageTest, CopyShowsCopiedForAMomentAndARowThatGoesIsNotTouched) {
  const std::string longText = "1\n2\n3\n4\n5\n6\n7 <b>not bold</b>";
  auto state = stateWith({dictation(longText), dictation("other")});
  auto page = showPage(*state);
  HistoryItemRow* row = page->rows()[0];
  EXPECT_EQ(row->textLabel()->textFormat(), Qt::PlainText);
  row->copyButton()->click();
  EXPECT_EQ(desktop.clipboard().text(), longText);
  EXPECT_TRUE(row->didCopy());
  EXPECT_EQ(row->copyButton()->toolTip(), "Copied");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !row->didCopy(); }, 20 * HistoryItemRow::kCopiedFeedbackMilliseconds));
  EXPECT_EQ(row->copyButton()->toolTip(), "Copy");

  // A row deleted while its reset is pending.
  page->rows()[1]->copyButton()->click();
  page->rows()[1]->deleteButton()->click();
  QTest::qWait(HistoryItemRow::kCopiedFeedbackMilliseconds + 200);
  EXPECT_EQ(texts(*page), std::vector<std::string>{longText});
}

// The clipboard stayed with another owner: the row does not say "Copied",
// and the log tells.
TEST_F(HistoryPageTest, ACopyTheClipboardRefusedShowsNoCopiedLook) {
  auto state = stateWith({dictation("refused")});
  auto page = showPage(*state);
  HistoryItemRow* row = page->rows()[0];
  desktop.setFailure(platform::sim::operation::writePasteboard, base::Error{"pasteboard.refused", "kept"});
  row->copyButton()->click();
  EXPECT_FALSE(row->didCopy());
  EXPECT_EQ(row->copyButton()->toolTip(), "Copy");
  EXPECT_NE(output().find("❌ Failed to copy text to pasteboard"), std::string::npos) << output();
}

// Every action button, of a dictation and of a meeting, carries the shared
// hover highlight with corner radius 6.
TEST_F(HistoryPageTest, ActionButtonsCarryTheSharedHoverHighlight) {
  auto state = stateWith({dictation("text"), meeting("post", std::nullopt)});
  auto page = showPage(*state);
  const auto rows = page->rows();
  ASSERT_EQ(rows.size(), 2u);
  for (QToolButton* button : {rows[0]->copyButton(), rows[0]->insertButton(), rows[0]->deleteButton(),
                              rows[1]->openButton(), rows[1]->deleteButton()}) {
    ASSERT_NE(button, nullptr);
    auto* hover = qobject_cast<SubtleHover*>(button->parentWidget());
    ASSERT_NE(hover, nullptr) << button->accessibleName().toStdString();
    EXPECT_EQ(hover->cornerRadius(), 6) << button->accessibleName().toStdString();
  }
}

// The row's date: the medium date style and the short time style of the
// locale it is given (the time zone is the computer's, so the day may be
// the one before or after in UTC).
TEST(HistoryItemRowTest, DateIsInTheMediumDateAndShortTimeStyle) {
  const HistoryItemRow row(dictation("a"), {}, "en_US");
  const QRegularExpression medium(QStringLiteral("^Dec [5-7], 2025, \\d{1,2}:\\d\\d\u202F[AP]M$"));
  EXPECT_TRUE(medium.match(row.dateLabel()->text()).hasMatch()) << row.dateLabel()->text().toStdString();
}

TEST(DateTextTest, MediumDateAndShortTimeOfEachLocaleInItsZone) {
  const base::SystemTime moment(std::chrono::seconds(1'765'000'000));  // 2025-12-06 05:46:40 UTC
  const struct {
    const char* locale;
    const char* zone;
    const char16_t* expected;
  } cases[] = {
      {"en_US", "UTC", u"Dec 6, 2025, 5:46\u202FAM"},
      {"en_GB", "America/New_York", u"6 Dec 2025, 00:46"},
      {"de_DE", "Europe/Berlin", u"06.12.2025, 06:46"},
      {"fr_FR", "Asia/Tokyo", u"6 d\u00E9c. 2025, 14:46"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mediumDateShortTime(moment, c.locale, std::string(c.zone)), QString::fromUtf16(c.expected))
        << c.locale << " " << c.zone;
  }
}

TEST_F(HistoryPageTest, RowsKeepTheirLookWhenEntriesArriveAbove) {
  auto state = stateWith({dictation("kept")});
  auto page = showPage(*state);
  HistoryItemRow* row = page->rows()[0];
  row->copyButton()->click();
  state->addDictationToHistory("newer", SayMode::note);
  ASSERT_EQ(page->rows().size(), 2u);
  EXPECT_EQ(page->rows()[1], row);
  EXPECT_TRUE(row->didCopy());
  EXPECT_EQ(HistoryItemRow::kindLabel(page->rows()[0]->item()), "Note");
}

TEST_F(HistoryPageTest, MeetingRowsAskForTheirSummaryOncePerShowing) {
  auto state = stateWith({meeting("post/1", std::nullopt), meeting(std::nullopt, std::nullopt),
                          meeting("post-2", std::vector<std::string>{}),
                          meeting("post-3", std::vector<std::string>{"Decided <i>A</i>", "Next: B"})});
  auto page = showPage(*state);
  EXPECT_EQ(summaryFetches, std::vector<std::string>{"post/1"});
  auto rows = page->rows();
  EXPECT_EQ(rows[0]->summaryTexts(), QStringList{"Summary is being generated…"});
  EXPECT_EQ(rows[1]->summaryTexts(), QStringList{"Summary is being generated…"});
  EXPECT_TRUE(rows[2]->summaryTexts().isEmpty());
  EXPECT_EQ(rows[3]->summaryTexts(), (QStringList{"Decided <i>A</i>", "Next: B"}));
  EXPECT_EQ(rows[0]->copyButton(), nullptr);
  EXPECT_EQ(rows[0]->insertButton(), nullptr);
  ASSERT_NE(rows[0]->openButton(), nullptr);

  // Shown again while the first fetch may still run: no second fetch for
  // the same row showing; a new opening of the page asks again.
  rows[0]->hide();
  rows[0]->show();
  EXPECT_EQ(summaryFetches.size(), 1u);
  page->hide();
  page->show();
  EXPECT_EQ(summaryFetches, (std::vector<std::string>{"post/1", "post/1"}));

  // "Full transcript" opens the web page of the post with the sign-in.
  rows[0]->openButton()->click();
  rows[1]->openButton()->click();  // no post: nothing opens
  const auto opened = desktop.openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://quillmate.app/app/quill/post%2F1");
  // Opened as an address that carries a secret: through a private file, not
  // on the opener's command line.
  const auto actions = desktop.actions();
  EXPECT_NE(std::find(actions.begin(), actions.end(), "open secret https://quillmate.app/app/quill/post%2F1"),
            actions.end());
}

}  // namespace
}  // namespace quill::test
