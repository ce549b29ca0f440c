#pragma once
// StatusPanelStyle: the dark card the settings pages put their sections on.
// It wraps one content widget: 12 pixels of padding above and below and 16
// at the sides, stretched to the full width with the content at the leading
// edge, on a rounded rectangle (radius 8) of colour "#161617", with a margin
// of 18 at the sides and 16 below outside the card. Main thread only.

#include <QWidget>

namespace quill {

class StatusPanelStyle : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of `content`.
  explicit StatusPanelStyle(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // The card's colour.
  static QColor cardColor();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_;
};

}  // namespace quill
