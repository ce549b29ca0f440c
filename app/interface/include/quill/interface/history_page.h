#pragma once
// HistoryPage: the settings page that lists the local history, newest
// first: a header with the number of entries and "Clear" (after a
// confirmation), then one HistoryItemRow per entry, or "No history yet".
// It follows AppState's history at once; rows are kept by entry id, so a
// row keeps its look when entries come or go around it. Meeting rows ask
// for their summary each time the page comes on screen, one fetch per post
// at a time. Main thread only.

#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/uuid.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quill {

class AppState;
class HistoryItemRow;
struct HistoryItem;

class HistoryPage : public QWidget {
  Q_OBJECT

 public:
  // Fetches the summary of the meeting post `postId` into the entry `entryId`.
  using SummaryLoader = std::function<void(const std::string& postId, const base::Uuid& entryId)>;

  HistoryPage(AppState& state, SummaryLoader loadSummary, QWidget* parent = nullptr);

  QLabel* countLabel() const { return count_; }
  QPushButton* clearButton() const { return clear_; }
  // The rows on screen, in order.
  std::vector<HistoryItemRow*> rows() const;
  bool showsEmptyState() const;
  // The web address of a meeting's full transcript, before the sign-in is
  // added: the web site, "/app/quill/" and the post id as one path segment.
  static std::string transcriptAddress(const std::string& webBaseURL, const std::string& postId);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void confirmClear();
  HistoryItemRow* makeRow(const HistoryItem& item);
  void open(const HistoryItem& item);
  void loadSummary(const HistoryItem& item);

  AppState& state_;
  SummaryLoader loadSummary_;
  // Posts whose summary was asked for since the page came on screen.
  std::set<std::string> summariesAsked_;
  std::map<base::Uuid, HistoryItemRow*> rowsById_;
  QLabel* count_ = nullptr;
  QPushButton* clear_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QWidget* empty_ = nullptr;
};

}  // namespace quill
