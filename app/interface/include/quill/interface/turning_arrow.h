#pragma once
// TurningArrow: the "Polishing..." look's arrow, turning once a second while
// it is on screen and standing still (at 0 degrees) while it is not. Main
// thread only.

#include <QVariantAnimation>
#include <QWidget>

namespace quill {

class TurningArrow : public QWidget {
  Q_OBJECT

 public:
  explicit TurningArrow(QWidget* parent = nullptr);

  qreal rotationDegrees() const { return rotationDegrees_; }
  bool isTurning() const { return animation_.state() == QAbstractAnimation::Running; }
  QSize sizeHint() const override { return {14, 14}; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal rotationDegrees_ = 0;
  QVariantAnimation animation_;
};

}  // namespace quill
