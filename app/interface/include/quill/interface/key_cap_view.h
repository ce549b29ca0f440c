#pragma once
// KeyCapView: one key of a shortcut drawn as a raised key cap ("Ctrl",
// "Space"), on one line, never truncated. Main thread only.

#include <QWidget>

namespace quill {

class KeyCapView : public QWidget {
  Q_OBJECT

 public:
  explicit KeyCapView(const QString& label, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
};

}  // namespace quill
