#pragma once
// SubtleHover: the hover highlight of the rows and buttons of the settings
// pages and the meeting prompt. It wraps one control: while the pointer is
// over it, the control is drawn 0.05 brighter (added to every colour
// channel) on a rounded rectangle (the given corner radius) of white at 4 %,
// reaching 3 px beyond the control on every side; the change runs ease-out
// over 0.12 s. Until the pointer comes, the control is drawn exactly as
// without it. Clicks and keys go to the control unchanged. It takes the
// control's graphics effect. Main thread only.

#include <QWidget>

class QVariantAnimation;

namespace quill {

class SubtleHover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kReach = 3;
  static constexpr int kDurationMs = 120;
  static constexpr qreal kBrightness = 0.05;
  static constexpr qreal kBackgroundOpacity = 0.04;

  SubtleHover(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  qreal cornerRadius() const { return cornerRadius_; }
  bool isHovering() const { return isHovering_; }
  // 0 (none) to 1 (full highlight), as drawn now.
  qreal highlight() const { return highlight_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHovering(bool hovering);

  QWidget* content_;
  qreal cornerRadius_;
  bool isHovering_ = false;
  qreal highlight_ = 0;
  QVariantAnimation* animation_ = nullptr;
};

}  // namespace quill
