#pragma once
// MeetingPromptView: the card that offers to record a detected meeting: an
// icon, "<platform> call detected", "Record this meeting?", a Record button,
// a close button and a thin bar that runs down in ten seconds. It is a tool
// window that stays on top and never takes the keyboard focus from the
// meeting; keys that reach it anyway (Return or Enter records, Escape
// closes) act like its buttons. The countdown ticks once a second on the
// given executor and stands still while the pointer is over the card; after
// ten ticks it asks to be dismissed. Main thread only.

#include <QWidget>
#include <optional>
#include <string>

#include "base/executor.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace quill {

class MeetingPromptView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 340;
  static constexpr int kCountdownSeconds = 10;

  // `platform` is the platform's display name; "Meeting" when none.
  MeetingPromptView(std::optional<std::string> platform, base::Executor& mainQueue, QWidget* parent = nullptr);
  ~MeetingPromptView() override;

  int remaining() const { return remaining_; }
  bool isHovering() const { return isHovering_; }
  // The countdown bar's width as a fraction of the card's (1 to 0).
  double barProgress() const { return barProgress_; }
  QPushButton* recordButton() const { return record_; }
  QToolButton* closeButton() const { return close_; }
  QString titleText() const;

 signals:
  void recordRequested();
  void dismissRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void scheduleTick();
  void tick();

  base::Executor& mainQueue_;
  QLabel* title_ = nullptr;
  QPushButton* record_ = nullptr;
  QToolButton* close_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QVariantAnimation* barAnimation_ = nullptr;
  int remaining_ = kCountdownSeconds;
  double barProgress_ = 1.0;
  bool isHovering_ = false;
  bool started_ = false;
  base::ScopedTask timer_;
};

}  // namespace quill
