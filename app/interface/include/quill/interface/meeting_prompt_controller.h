#pragma once
// MeetingPromptController: shows the "Record this meeting?" card when the
// meeting recorder detects a meeting it has not offered before, in the top
// right corner of the primary screen, sliding in from the right edge; and
// slides it out when the user records or closes it, the countdown runs out,
// or the recorder leaves the detected state. A window id is offered at most
// once until detach(). Main thread only; the card's actions hold the
// controller weakly.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/executor.h"
#include "quill/core/meeting_prompt.h"
#include "quill/interface/meeting_prompt_view.h"

class QPropertyAnimation;

namespace quill {

class AppState;
struct MeetingState;

class MeetingPromptController : public QObject, public MeetingPrompt {
  Q_OBJECT

 public:
  static constexpr int kMargin = 16;
  static constexpr int kOffscreenGap = 8;
  static constexpr int kSlideInMs = 350;
  static constexpr int kSlideOutMs = 250;

  // `mainQueue` runs the card's countdown.
  MeetingPromptController(AppState& state, base::Executor& mainQueue, QObject* parent = nullptr);
  ~MeetingPromptController() override;

  void attach(MeetingRecorder& recorder) override;
  void detach() override;
  void dismiss() override;

  // Places `view` just outside the right edge of the primary screen, 16
  // points below the top of its free area, shows it without activating it
  // and slides it in. False (nothing shown) without a screen.
  static bool slideIn(MeetingPromptView& view);
  // Slides `view` out, then deletes it; at once without a screen.
  static void slideOut(MeetingPromptView* view);

  // The card on screen; null when none is shown.
  MeetingPromptView* panel() const { return panel_; }
  const std::set<std::string>& promptedWindowIDs() const { return promptedWindowIDs_; }

 private:
  void stateChanged(const MeetingState& state);
  void show(const std::string& platformName);
  void record(const std::string& platformName);

  QPointer<AppState> appState_;
  base::Executor& mainQueue_;
  QPointer<MeetingPromptView> panel_;
  QMetaObject::Connection subscription_;
  // Changes with every attach() and detach(), so that values of an earlier
  // subscription still on their way are dropped.
  std::uint64_t subscriptionGeneration_ = 0;
  std::set<std::string> promptedWindowIDs_;
};

}  // namespace quill
