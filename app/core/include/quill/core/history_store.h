#pragma once
// HistoryStore: keeps the history list under "history.items" in the settings
// store, as UTF-8 JSON bytes.
//
// A stored document that cannot be read is never lost: the list starts empty,
// and before the first save replaces it the old value is copied to
// "history.items.backup" (or the first free "history.items.backup.N").
// Main thread only.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"
#include "quill/core/history_item.h"

namespace quill {

class Console;

class HistoryStore {
 public:
  static constexpr std::string_view kBackupKey = "history.items.backup";

  HistoryStore(std::shared_ptr<platform::SettingsStore> settings, Console* console);

  // The stored list in stored order; empty when nothing or nothing readable is stored.
  std::vector<HistoryItem> load();
  // Replaces the stored list. Nothing is written when the list cannot be encoded.
  void save(const std::vector<HistoryItem>& items);
  // Removes the stored list.
  void clear();

 private:
  void keepUnreadableValue();
  void print(std::string_view line) const;

  std::shared_ptr<platform::SettingsStore> settings_;
  Console* console_;
  // The unreadable value found by load(), until it has been backed up.
  std::optional<platform::SettingValue> unreadable_;
};

}  // namespace quill
