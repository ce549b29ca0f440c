// The history page's edits of AppState's history: deleting one entry and
// clearing all of them.

#include <algorithm>

#include "quill/core/app_state.h"
#include "quill/core/history_store.h"

namespace quill {

void AppState::deleteHistoryItem(const base::Uuid& id) {
  std::erase_if(historyItems_, [&](const HistoryItem& item) { return item.id == id; });
  emit historyItemsChanged();
  saveHistory();
}

void AppState::clearHistory() {
  historyItems_.clear();
  emit historyItemsChanged();
  // Nothing is left stored, not even an empty list.
  historyStore_->clear();
}

}  // namespace quill
