#pragma once
// TimeSavedView: the card of the Account page that turns the words the user
// has dictated into the time saved against typing them (40 words a minute
// typed, 150 spoken): "12 minutes", "1 hour", "3 days".

#include <QString>
#include <cstdint>

#include "quill/interface/status_panel.h"

class QLabel;

namespace quill {

class TimeSavedView : public StatusPanel {
  Q_OBJECT

 public:
  explicit TimeSavedView(std::int64_t lifetimeWordsUsed, QWidget* parent = nullptr);

  void setLifetimeWordsUsed(std::int64_t words);
  QLabel* figure() const { return figure_; }

  // Whole minutes below an hour (always "minutes"), whole hours below a day,
  // else whole days; truncated towards zero, without digit grouping.
  static QString timeSavedText(std::int64_t words);

 private:
  QLabel* figure_ = nullptr;
};

}  // namespace quill
