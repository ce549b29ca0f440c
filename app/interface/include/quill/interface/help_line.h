#pragma once
// HelpLine: "For help enabling permissions, please click here", centred on
// its line; a click on either text (not beside them), or Space on the "click
// here" link, emits activated().

#include <QWidget>

class QLabel;
class QPushButton;

namespace quill {

class HelpLine : public QWidget {
  Q_OBJECT

 public:
  explicit HelpLine(QWidget* parent = nullptr);

  QPushButton* link() const { return link_; }

 signals:
  void activated();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* lead_ = nullptr;
  QPushButton* link_ = nullptr;
};

}  // namespace quill
