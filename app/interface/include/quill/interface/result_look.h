#pragma once
// ResultLook: the recording panel when a transcription could not be pasted:
// "Unable to auto-insert:", the text (plain text, selectable, scrolling
// beyond 300 pixels), Insert and Copy, and a Close button. Exactly 400
// pixels wide. Copy reads "Copied!" for 1.5 s (on the state's main queue)
// after each press whose copy took; one that did not take leaves the panel
// as it was. Main thread only.

#include <QWidget>
#include <vector>

#include "base/executor.h"

class QLabel;
class QTextEdit;

namespace quill {

class AppState;
class PlainButton;

class ResultLook : public QWidget {
  Q_OBJECT

 public:
  explicit ResultLook(AppState& state, QWidget* parent = nullptr);

  static constexpr int kWidth = 400;
  static constexpr int kCopiedFeedbackMilliseconds = 1500;

  QTextEdit* text() const { return text_; }
  PlainButton* insertButton() const { return insert_; }
  PlainButton* copyButton() const { return copy_; }
  PlainButton* closeButton() const { return close_; }
  bool showsCopiedFeedback() const { return showCopiedFeedback_; }

 private:
  void refreshText();
  void setCopiedFeedback(bool shown);
  void fitTextHeight();

  AppState& state_;
  QTextEdit* text_ = nullptr;
  PlainButton* insert_ = nullptr;
  PlainButton* copy_ = nullptr;
  PlainButton* close_ = nullptr;
  QLabel* copyIcon_ = nullptr;
  QLabel* copyText_ = nullptr;
  bool showCopiedFeedback_ = false;
  std::vector<base::ScopedTask> copiedResets_;
};

}  // namespace quill
