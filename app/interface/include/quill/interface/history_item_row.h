#pragma once
// HistoryItemRow: one entry of the history page. A dictation shows its kind,
// date, duration and text (at most five lines) with Copy, Insert and Delete;
// a meeting shows its title and summary (or "Summary is being generated…")
// with "Full transcript" and Delete. The action buttons are borderless and
// carry the shared hover highlight. Outside text is shown as plain text.
// Copy shows "Copied" for 1.5 s after each click whose copy took; a row that
// is gone by then is not touched. Each time a meeting row comes on screen it asks for its
// summary. Main thread only.

#include <QWidget>
#include <functional>
#include <string>

#include "quill/core/history_item.h"

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quill {

class HistoryItemRow : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // True when the text reached the pasteboard.
    std::function<bool()> onCopy;
    std::function<void()> onInsert;
    std::function<void()> onOpen;
    std::function<void()> onDelete;
    std::function<void()> onLoadSummary;
  };

  static constexpr int kCopiedFeedbackMilliseconds = 1500;
  static constexpr int kTextLineLimit = 5;
  static constexpr int kButtonSpacing = 6;
  static constexpr qreal kButtonCornerRadius = 6;

  // The date is written in the medium date and short time style of
  // `localeName` (the user's locale, e.g. "en_US").
  HistoryItemRow(const HistoryItem& item, Actions actions, const std::string& localeName, QWidget* parent = nullptr);

  const HistoryItem& item() const { return item_; }
  // The entry changed in place (its summary arrived).
  void setItem(const HistoryItem& item);
  bool didCopy() const { return didCopy_; }

  // The kind label: "Meeting", "Dictation", ..., or the mode capitalised.
  static QString kindLabel(const HistoryItem& item);

  QToolButton* copyButton() const { return copy_; }
  QToolButton* insertButton() const { return insert_; }
  QToolButton* openButton() const { return open_; }
  QToolButton* deleteButton() const { return delete_; }
  QLabel* textLabel() const { return text_; }
  QLabel* dateLabel() const { return date_; }
  // The summary lines shown, or the waiting text.
  QStringList summaryTexts() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A borderless button with the shared hover highlight, appended to `buttons`.
  QToolButton* actionButton(const QString& name, QHBoxLayout* buttons);
  void buildSummary();
  void setCopied(bool copied);

  HistoryItem item_;
  Actions actions_;
  bool didCopy_ = false;
  QLabel* text_ = nullptr;
  QLabel* date_ = nullptr;
  QWidget* summary_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QToolButton* copy_ = nullptr;
  QToolButton* insert_ = nullptr;
  QToolButton* open_ = nullptr;
  QToolButton* delete_ = nullptr;
};

}  // namespace quill
