#pragma once
// StatusPanel: the card of the settings pages: its content 12 px from the top
// and bottom and 16 px from the sides of a rounded rectangle (radius 8) in
// the panel colour, which itself keeps 18 px to either side and 16 px below.
// The content goes into layout() (a vertical box; set its spacing).

#include <QFrame>

class QVBoxLayout;

namespace quill {

class StatusPanel : public QFrame {
  Q_OBJECT

 public:
  explicit StatusPanel(int spacing, QWidget* parent = nullptr);

  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* content_ = nullptr;
};

}  // namespace quill
