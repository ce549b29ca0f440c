#pragma once
// SubtleHover: the hover highlight of the rows and buttons of the settings
// pages. It wraps one control: while the pointer is over it, a rounded
// rectangle (the given corner radius) of white at 4 % fades in behind it,
// reaching 3 px beyond the control on every side; the change runs ease-out
// over 0.12 s. Clicks and keys
// go to the control unchanged. Main thread only.

#include <QWidget>

class QVariantAnimation;

namespace quill {

class SubtleHover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kReach = 3;
  static constexpr int kDurationMs = 120;

  SubtleHover(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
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
