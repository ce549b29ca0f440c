#pragma once
// StatusDot: a 7 px dot with a caption: green and "Ready" when active,
// secondary and "Starting…" otherwise.

#include <QWidget>

class QLabel;

namespace quill {

class StatusDot : public QWidget {
  Q_OBJECT

 public:
  explicit StatusDot(bool isActive, QWidget* parent = nullptr);

  void setActive(bool isActive);
  bool isActive() const { return isActive_; }
  QLabel* label() const { return label_; }

 private:
  QLabel* dot_ = nullptr;
  QLabel* label_ = nullptr;
  bool isActive_ = false;
};

}  // namespace quill
