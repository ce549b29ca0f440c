#pragma once
// ModeRow: one transcription mode on the Modes page: its symbol (in the
// mode's accent colour while selected) and title, its description below,
// and the selection mark at the end (a green check while selected, an empty
// circle otherwise). The whole row is one button: a click anywhere in it,
// or Space, emits clicked().

#include <QAbstractButton>

#include "quill/core/say_mode.h"

class QLabel;

namespace quill {

enum class Accent;

class ModeRow : public QAbstractButton {
  Q_OBJECT

 public:
  // What the row adds to the mode's title and symbol (mode_presentation.h).
  struct Display {
    Accent accent;
    QString description;
  };
  static Display display(SayMode mode);

  ModeRow(SayMode mode, bool isSelected, QWidget* parent = nullptr);

  SayMode mode() const { return mode_; }
  bool isSelected() const { return isChecked(); }
  QLabel* descriptionLabel() const { return description_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}
  bool hitButton(const QPoint& position) const override { return rect().contains(position); }

 private:
  SayMode mode_;
  QLabel* description_ = nullptr;
};

}  // namespace quill
