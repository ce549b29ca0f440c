#pragma once
// ResultPanelView: the content of the recording panel stand-in (see
// RecordingPanelController). It shows one of three looks from AppState:
// recording (a title and the level), polishing, or the result with "Copy"
// and "Close". Main thread only.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quill {

class AppState;

class ResultPanelView : public QWidget {
  Q_OBJECT

 public:
  explicit ResultPanelView(AppState& state, QWidget* parent = nullptr);

  QPushButton* copyButton() const { return copy_; }
  QPushButton* closeButton() const { return close_; }
  QLabel* titleLabel() const { return title_; }
  QPlainTextEdit* resultText() const { return result_; }

 private:
  void refresh();

  AppState& state_;
  QLabel* title_ = nullptr;
  QProgressBar* level_ = nullptr;
  QPlainTextEdit* result_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace quill
