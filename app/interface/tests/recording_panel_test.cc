// The recording panel: its looks from AppState, its placement, and the
// colours and key badges it draws.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include "platform/sim/clipboard.h"
#include "platform/sim/desktop.h"

#include "../../core/tests/app_state_fixture.h"
#include "quill/interface/color_hex.h"
#include "quill/interface/mode_menu_button.h"
#include "quill/interface/plain_button.h"
#include "quill/interface/recording_look.h"
#include "quill/interface/recording_panel.h"
#include "quill/interface/recording_panel_controller.h"
#include "quill/interface/result_look.h"
#include "quill/interface/shortcut_labels.h"
#include "quill/interface/waveform_view.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

TEST(ColorFromHexTest, ReadsThreeSixAndEightDigitsAndNeverFails) {
  struct Case {
    const char16_t* text;
    QColor expected;
  };
  const Case cases[] = {
      {u"#e5e7eb", QColor(229, 231, 235, 255)},
      {u"#abc", QColor(170, 187, 204, 255)},
      {u"80ff0000", QColor(255, 0, 0, 128)},
      {u"#12345", QColor(1, 1, 0, 1)},
      {u"zzzzzz", QColor(0, 0, 0, 255)},
      {u"  #161617 ", QColor(0x16, 0x16, 0x17, 255)},
      {u"", QColor(1, 1, 0, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colorFromHex(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
  }
}

TEST(ShortcutLabelsTest, BadgesAndCapsListModifiersInAFixedOrderThenTheKey) {
  using platform::modifier::command;
  using platform::modifier::control;
  using platform::modifier::option;
  using platform::modifier::shift;
  EXPECT_EQ(panelShortcutLabels(std::nullopt), QStringList{"shortcut"});
  EXPECT_EQ(panelShortcutLabels(platform::KeyCombination{49, option}), (QStringList{"alt", "space"}));
  EXPECT_EQ(panelShortcutLabels(platform::KeyCombination{0, shift | control}), (QStringList{"ctrl", "shift", "a"}));
  EXPECT_EQ(panelShortcutLabels(platform::KeyCombination{49, command | option}), (QStringList{"alt", "super", "space"}));
  EXPECT_EQ(panelShortcutLabels(platform::KeyCombination{0x0A, 0}), QStringList{});  // an unknown key alone
  EXPECT_EQ(shortcutCapLabels({49, control | option}), (QStringList{"Ctrl", "Alt", "Space"}));
  EXPECT_EQ(shortcutCapLabels({0x28, command | shift}), (QStringList{"Shift", "Super", "K"}));
  EXPECT_EQ(shortcutCapLabels({0x74, 0}), QStringList{"PgUp"});
}

// The state's main queue on the fixture's virtual time, keeping a handle on
// every delayed task, so a test can see whether one is still waiting.
class WatchedQueue final : public base::Executor {
 public:
  explicit WatchedQueue(base::ManualScheduler& scheduler) : scheduler_(scheduler) {}
  void async(base::Task task) override { scheduler_.async(std::move(task)); }
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override {
    return delayed.emplace_back(scheduler_.asyncAfter(delay, std::move(task)));
  }
  bool isCurrent() const override { return scheduler_.isCurrent(); }
  bool sync(base::Task task) override { return scheduler_.sync(std::move(task)); }

  std::vector<base::TaskHandle> delayed;

 private:
  base::ManualScheduler& scheduler_;
};

class RecordingPanelTest : public AppStateTest {
 protected:
  void configureServices(AppState::Services& services) override { services.mainQueue = &mainQueue; }
  void SetUp() override {
    state = makeState();
    controller = recordingPanel(*state);
  }
  // Runs what the state and the panel queued.
  void settle() {
    scheduler.runUntilIdle();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  RecordingLook* recordingLook() const { return controller->panel()->recordingLook(); }
  ResultLook* resultLook() const { return controller->panel()->resultLook(); }
  QRect freeArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  WatchedQueue mainQueue{scheduler};
  std::unique_ptr<AppState> state;
  RecordingPanelController* controller = nullptr;
};

TEST_F(RecordingPanelTest, ShowsTheRecordingThenThePolishingLook) {
  state->setIsRecording(true);
  ASSERT_TRUE(controller->isVisible());
  RecordingLook* look = recordingLook();
  EXPECT_TRUE(look->isVisible());
  EXPECT_FALSE(resultLook()->isVisible());
  EXPECT_TRUE(look->recordingControls()->isVisible());
  EXPECT_FALSE(look->polishingControls()->isVisible());
  EXPECT_TRUE(look->liveWaveform()->isTicking());
  EXPECT_FALSE(look->polishingWaveform()->isVisible());
  EXPECT_TRUE(look->modeMenu()->isEnabled());
  EXPECT_EQ(look->modeMenu()->text(), "Dictation");
  EXPECT_EQ(look->stopBadgeLabels(), (QStringList{"alt", "space"}));

  state->setCurrentAudioLevel(0.6);
  EXPECT_DOUBLE_EQ(look->liveWaveform()->audioLevel(), 0.6);

  state->setIsRecording(false);
  state->setIsUploading(true);
  EXPECT_FALSE(look->recordingControls()->isVisible());
  EXPECT_TRUE(look->polishingControls()->isVisible());
  EXPECT_FALSE(look->modeMenu()->isEnabled());
  EXPECT_TRUE(look->polishingWaveform()->isVisible());
  // The live level fades out, then stops.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !look->liveWaveform()->isVisible(); }, 5000));
  EXPECT_FALSE(look->liveWaveform()->isTicking());
  EXPECT_TRUE(look->polishingWaveform()->isTicking());

  // The stop button toggles the recording; without a hot key it shows "shortcut".
  ASSERT_TRUE(state->updateShortcut(std::nullopt).ok());
  EXPECT_EQ(look->stopBadgeLabels(), QStringList{"shortcut"});
}

TEST_F(RecordingPanelTest, ModeMenuOffersTheListedModesAndDisablesTheSelectedOne) {
  state->setIsRecording(true);
  ModeMenuButton* menu = recordingLook()->modeMenu();
  QStringList titles;
  for (QAction* action : menu->menu()->actions()) {
    titles << action->text();
    EXPECT_EQ(action->isEnabled(), action->text() != "Dictation");
  }
  EXPECT_EQ(titles, (QStringList{"Dictation", "Note", "Message", "Article"}));
  menu->menu()->actions()[2]->trigger();
  EXPECT_EQ(state->selectedMode(), SayMode::message);
  EXPECT_EQ(menu->text(), "Message");
  state->setSelectedMode(SayMode::ultra);
  EXPECT_EQ(menu->text(), "Ultra");
  for (QAction* action : menu->menu()->actions()) EXPECT_TRUE(action->isEnabled());
}

TEST_F(RecordingPanelTest, ResultLookShowsTheTextAsPlainTextAndCopies) {
  state->showResultPanel("<b>Hello</b> & world");
  settle();
  ASSERT_TRUE(controller->isVisible());
  EXPECT_TRUE(resultLook()->isVisible());
  EXPECT_FALSE(recordingLook()->isVisible());
  EXPECT_EQ(resultLook()->text()->toPlainText(), "<b>Hello</b> & world");
  EXPECT_EQ(controller->window()->width(), ResultLook::kWidth + 16);

  resultLook()->copyButton()->click();
  EXPECT_EQ(desktop.clipboard().text(), "<b>Hello</b> & world");
  EXPECT_TRUE(resultLook()->showsCopiedFeedback());
  EXPECT_EQ(resultLook()->copyButton()->accessibleName(), "Copied!");
  settle();
  EXPECT_FALSE(controller->isVisible());
  scheduler.advance(std::chrono::milliseconds(ResultLook::kCopiedFeedbackMilliseconds) - 1ms);
  EXPECT_TRUE(resultLook()->showsCopiedFeedback());
  scheduler.advance(1ms);
  EXPECT_FALSE(resultLook()->showsCopiedFeedback());
  EXPECT_EQ(resultLook()->copyButton()->accessibleName(), "Copy");
}

// The clipboard stayed with another owner (the X server refused the take):
// the text is nowhere else, so the panel keeps it, Copy claims nothing, and
// the log tells.
TEST_F(RecordingPanelTest, ACopyTheClipboardRefusedKeepsThePanelAndClaimsNothing) {
  state->showResultPanel("kept text");
  settle();
  desktop.setFailure(platform::sim::operation::writePasteboard, base::Error{"pasteboard.refused", "kept"});
  resultLook()->copyButton()->click();
  settle();
  EXPECT_FALSE(resultLook()->showsCopiedFeedback());
  EXPECT_EQ(resultLook()->copyButton()->accessibleName(), "Copy");
  EXPECT_TRUE(controller->isVisible());
  EXPECT_TRUE(resultLook()->isVisible());
  EXPECT_EQ(resultLook()->text()->toPlainText(), "kept text");
  EXPECT_NE(output().find("❌ Failed to copy text to pasteboard"), std::string::npos) << output();
}

TEST_F(RecordingPanelTest, ShowingAResultWithoutTextKeepsTheRecordingLook) {
  state->setShowingTranscriptionResult(true);
  state->setIsRecording(true);
  EXPECT_TRUE(recordingLook()->isVisible());
  EXPECT_FALSE(resultLook()->isVisible());
}

TEST_F(RecordingPanelTest, APendingCopiedResetOutlivesNoPanel) {
  state->showResultPanel("text");
  settle();
  const std::size_t before = mainQueue.delayed.size();
  resultLook()->copyButton()->click();
  settle();
  ASSERT_EQ(mainQueue.delayed.size(), before + 1) << "the press schedules its reset";
  const base::TaskHandle reset = mainQueue.delayed.back();
  EXPECT_TRUE(reset.isPending());
  state.reset();  // the panel goes with the state's windows
  EXPECT_FALSE(reset.isPending()) << "the reset outlived the panel";
  EXPECT_TRUE(reset.isCancelled());
  scheduler.advance(std::chrono::milliseconds(ResultLook::kCopiedFeedbackMilliseconds));
}

TEST_F(RecordingPanelTest, PlacedAtTheTopCentreUnlessTheUserDraggedIt) {
  state->setIsRecording(true);
  QWidget* window = controller->window();
  const QRect area = freeArea();
  EXPECT_EQ(window->y(), area.top() + RecordingPanelController::kTopMargin);
  EXPECT_NEAR(window->geometry().center().x(), area.center().x(), 1);
  EXPECT_GE(window->width(), 396);
  // The controller's own placement is no move by the user.
  controller->layoutPanel();
  EXPECT_FALSE(controller->hasUserMovedPanel());

  // The user drags it by its background: it stays there for the recording
  // and its upload.
  const QPoint grab(window->width() / 2, 4);
  QTest::mousePress(window, Qt::LeftButton, {}, grab);
  QTest::mouseMove(window, grab + QPoint(-150, 200));
  QTest::mouseRelease(window, Qt::LeftButton, {}, grab + QPoint(-150, 200));
  EXPECT_TRUE(controller->hasUserMovedPanel());
  const QPoint dragged = window->pos();
  EXPECT_NE(dragged.y(), area.top() + RecordingPanelController::kTopMargin);
  state->setIsRecording(false);
  state->setIsUploading(true);
  controller->layoutPanel();
  EXPECT_EQ(window->pos(), dragged);

  // The next recording starts at the top centre again.
  state->setIsUploading(false);
  EXPECT_FALSE(controller->isVisible());
  state->setIsRecording(true);
  EXPECT_EQ(window->y(), area.top() + RecordingPanelController::kTopMargin);
  EXPECT_FALSE(controller->hasUserMovedPanel());
}

TEST_F(RecordingPanelTest, AResultAfterAnUploadIsCentredAtTheTopAtItsWidth) {
  state->setIsRecording(true);
  QWidget* window = controller->window();
  window->move(window->x() - 100, window->y() + 100);  // not by the user
  EXPECT_FALSE(controller->hasUserMovedPanel());
  state->setIsRecording(false);
  state->setIsUploading(true);
  state->showResultPanel("done");
  settle();
  const QRect area = freeArea();
  EXPECT_EQ(window->width(), ResultLook::kWidth + 16);
  EXPECT_EQ(window->y(), area.top() + RecordingPanelController::kTopMargin);
  EXPECT_NEAR(window->geometry().center().x(), area.center().x(), 1);
}

TEST_F(RecordingPanelTest, HidingTheResultDuringARecordingKeepsThePanel) {
  state->setIsRecording(true);
  state->hideResultPanel();
  settle();
  EXPECT_TRUE(controller->isVisible());
  EXPECT_TRUE(recordingLook()->isVisible());
}

}  // namespace
}  // namespace quill::test
