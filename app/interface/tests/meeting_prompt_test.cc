// The "Record this meeting?" card: shown once per detected window, in the
// top right corner, counting down (paused while hovered), recording or
// closing.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "../../core/tests/meeting_set_up_fixture.h"
#include "quill/interface/meeting_prompt_view.h"
#include "quill/interface/subtle_hover.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using Kind = MeetingState::Kind;

class MeetingPromptTest : public MeetingSetUpTest {
 protected:
  void detect(const std::string& id, const char* platform = "zoom") {
    lastSDK().send(PlenumEvent::MeetingDetected{PlenumWindow{id, {}, {}, std::string(platform)}});
    scheduler.runUntilIdle();
  }
  std::vector<std::string> promptEvents() const {
    std::vector<std::string> names;
    for (const auto& name : client->captured()) {
      if (name.rfind("Meeting Prompt", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

TEST_F(MeetingPromptTest, AWindowIsOfferedOnceInTheTopRightCorner) {
  auto state = makeMeetingState();
  detect("w1");
  MeetingPromptView* card = prompt(*state)->panel();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->titleText(), "Zoom call detected");
  EXPECT_TRUE(card->isVisible());
  EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(card->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(card->testAttribute(Qt::WA_ShowWithoutActivating));
  // It starts just outside the right edge, 16 points below the top.
  const QRect full = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(card->y(), QGuiApplication::primaryScreen()->availableGeometry().top() + 16);
  EXPECT_GE(card->x(), full.right() - card->width());

  // Another window replaces it; the first window is not offered again.
  detect("w2", "teams");
  ASSERT_NE(prompt(*state)->panel(), nullptr);
  EXPECT_NE(prompt(*state)->panel(), card);
  EXPECT_EQ(prompt(*state)->panel()->titleText(), "Microsoft Teams call detected");
  prompt(*state)->panel()->closeButton()->click();
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
  detect("w1");
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
  EXPECT_EQ(promptEvents(), (std::vector<std::string>{"Meeting Prompt Shown", "Meeting Prompt Shown"}));
}

TEST_F(MeetingPromptTest, TheCountdownClosesTheCardUnlessThePointerRestsOnIt) {
  auto state = makeMeetingState();
  detect("w1");
  MeetingPromptView* card = prompt(*state)->panel();
  ASSERT_NE(card, nullptr);
  scheduler.advance(4s);
  EXPECT_EQ(card->remaining(), 6);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(card, &enter);
  scheduler.advance(30s);
  EXPECT_EQ(prompt(*state)->panel(), card);
  EXPECT_EQ(card->remaining(), 6);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(card, &leave);
  scheduler.advance(5s);
  EXPECT_EQ(prompt(*state)->panel(), card);
  scheduler.advance(1s);
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
  // Closing changes nothing of the meeting.
  EXPECT_EQ(state->meetingRecorder()->state().kind, Kind::detected);
}

// Record and close carry the shared hover highlight (radius 6 and 4).
TEST_F(MeetingPromptTest, TheButtonsCarryTheSharedHoverHighlight) {
  auto state = makeMeetingState();
  detect("w1");
  MeetingPromptView* card = prompt(*state)->panel();
  ASSERT_NE(card, nullptr);
  const std::pair<QAbstractButton*, qreal> buttons[] = {{card->recordButton(), 6}, {card->closeButton(), 4}};
  for (const auto& [button, radius] : buttons) {
    auto* hover = qobject_cast<SubtleHover*>(button->parentWidget());
    ASSERT_NE(hover, nullptr) << button->accessibleName().toStdString();
    EXPECT_EQ(hover->cornerRadius(), radius) << button->accessibleName().toStdString();
  }
}

TEST_F(MeetingPromptTest, RecordStartsTheRecordingAndTheCardGoes) {
  auto state = makeMeetingState();
  detect("w1");
  ASSERT_NE(prompt(*state)->panel(), nullptr);
  prompt(*state)->panel()->recordButton()->click();
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
  ASSERT_TRUE(runUntil([&] { return lastSDK().calls.back() == "startRecording w1 upload-token-1"; }));
  EXPECT_EQ(state->meetingRecorder()->state().kind, Kind::starting);
  EXPECT_EQ(promptEvents(), (std::vector<std::string>{"Meeting Prompt Shown", "Meeting Prompt Record Clicked"}));

  // A recording that leaves the detected state takes a new card away too.
  lastSDK().send(PlenumEvent::RecordingStarted{PlenumWindow{"w1", {}, {}, "zoom"}});
  lastSDK().send(PlenumEvent::MeetingDetected{PlenumWindow{"w3", {}, {}, "slack"}});
  scheduler.runUntilIdle();
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
}

TEST_F(MeetingPromptTest, TheKeyboardRecordsAndCloses) {
  auto state = makeMeetingState();
  detect("w1");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(prompt(*state)->panel(), &escape);
  EXPECT_EQ(prompt(*state)->panel(), nullptr);
  detect("w2");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(prompt(*state)->panel(), &enter);
  ASSERT_TRUE(runUntil([&] { return lastSDK().calls.back() == "startRecording w2 upload-token-1"; }));
}

}  // namespace
}  // namespace quill::test
