#pragma once
// KbdBadge: one keyboard key drawn as a small key cap with its label ("alt",
// "space", "esc"), in the recording panel's colours for the light or dark
// scheme. Main thread only.

#include <QWidget>

namespace quill {

class KbdBadge : public QWidget {
  Q_OBJECT

 public:
  KbdBadge(const QString& label, bool darkScheme, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  bool darkScheme_;
};

}  // namespace quill
