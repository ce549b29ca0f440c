#pragma once
// PlainButton: a borderless button whose face is a row of widgets (a text,
// a symbol, key badges). It takes no keyboard focus, so a click never moves
// the focus away from where the user types, and highlights softly under the
// pointer. Its accessible name is its text. Main thread only.

#include <QAbstractButton>

class QHBoxLayout;

namespace quill {

class PlainButton : public QAbstractButton {
  Q_OBJECT

 public:
  // `spacing` between the face's widgets.
  PlainButton(const QString& accessibleName, int spacing, QWidget* parent = nullptr);

  // Appends a widget to the face (ownership passes to the button).
  void addToFace(QWidget* widget);
  QHBoxLayout* face() const { return face_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QHBoxLayout* face_;
  bool hovering_ = false;
};

}  // namespace quill
