#include "quill/core/history_store.h"

#include <string>

#include "quill/support/console.h"
#include "quill/core/settings_keys.h"

namespace quill {

HistoryStore::HistoryStore(std::shared_ptr<platform::SettingsStore> settings, Console* console)
    : settings_(std::move(settings)), console_(console) {}

std::vector<HistoryItem> HistoryStore::load() {
  unreadable_.reset();
  auto stored = settings_->value(keys::kHistoryItems);
  if (!stored) return {};
  const auto* bytes = std::get_if<platform::Bytes>(&*stored);
  std::string reason = "it is not stored as data";
  if (bytes) {
    auto decoded = decodeHistory(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (decoded.ok()) return std::move(decoded).value();
    reason = decoded.error().message;
  }
  unreadable_ = std::move(*stored);
  print("⚠️ The stored history could not be read (" + reason + "); it is kept as a backup");
  return {};
}

void HistoryStore::save(const std::vector<HistoryItem>& items) {
  auto json = encodeHistory(items);
  if (!json) return;
  keepUnreadableValue();
  settings_->set(keys::kHistoryItems, platform::Bytes(json->begin(), json->end()));
}

void HistoryStore::clear() {
  keepUnreadableValue();
  settings_->remove(keys::kHistoryItems);
}

void HistoryStore::keepUnreadableValue() {
  if (!unreadable_) return;
  std::string key(kBackupKey);
  for (int n = 2; settings_->value(key).has_value(); ++n) {
    key = std::string(kBackupKey) + "." + std::to_string(n);
  }
  settings_->set(key, std::move(*unreadable_));
  unreadable_.reset();
  print("⚠️ The unreadable history was kept under \"" + key + "\"");
}

void HistoryStore::print(std::string_view line) const {
  if (console_) console_->print(line);
}

}  // namespace quill
