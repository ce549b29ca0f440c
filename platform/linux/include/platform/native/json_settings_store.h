#pragma once
// JsonSettingsStore: the settings store as one JSON document on disk
// (normally $XDG_CONFIG_HOME/<app>/settings.json). Values keep their type:
// booleans, integers, doubles and texts as themselves, bytes as
// {"$data": "<base64>"} (see platform/setting_value_json.h). Entries of any
// other form read as absent but are kept when the file is rewritten.
//
// Every change rewrites the file atomically (temporary sibling, fsync,
// rename) before returning; a failed write is reported to the system log and
// the value stays in memory for this run. A file that exists but cannot be
// read or parsed is never overwritten silently: it is moved aside to
// "settings.json.corrupt" (or "-2", "-3", ... when taken), reported, and the
// store starts empty; if it cannot be moved, changes are kept in memory only.
// Thread-safe.

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/settings_store.h"
#include "platform/system_log.h"

namespace platform::native {

class JsonSettingsStore final : public SettingsStore {
 public:
  // `log` may be null: problems then go to standard error.
  JsonSettingsStore(std::filesystem::path file, std::shared_ptr<SystemLog> log);
  ~JsonSettingsStore() override;

  std::optional<SettingValue> value(std::string_view key) const override;
  void set(std::string_view key, SettingValue value) override;
  void remove(std::string_view key) override;
  std::vector<std::string> keys() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Document;
  void load();
  void save();
  void report(LogLevel level, const std::string& message) const;

  const std::filesystem::path file_;
  const std::shared_ptr<SystemLog> log_;
  mutable std::mutex mutex_;
  std::unique_ptr<Document> document_;
  bool writable_ = true;
};

}  // namespace platform::native
