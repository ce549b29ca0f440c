#include "platform/native/json_settings_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/safe_file.h"
#include "platform/setting_value_json.h"

namespace platform::native {

namespace {
// Far above any real settings file; refuses to load something absurd.
constexpr std::uint64_t kMaxFileBytes = 64ull << 20;
constexpr int kMaxBackups = 100;
}  // namespace

struct JsonSettingsStore::Document {
  nlohmann::json root = nlohmann::json::object();
};

JsonSettingsStore::JsonSettingsStore(std::filesystem::path file, std::shared_ptr<SystemLog> log)
    : file_(std::move(file)), log_(std::move(log)), document_(std::make_unique<Document>()) {
  load();
}

JsonSettingsStore::~JsonSettingsStore() = default;

void JsonSettingsStore::report(LogLevel level, const std::string& message) const {
  if (log_) {
    log_->write(level, "platform", "SettingsStore", message);
  } else {
    std::cerr << "SettingsStore: " << message << std::endl;
  }
}

void JsonSettingsStore::load() {
  auto contents = base::readUntrusted(file_, kMaxFileBytes);
  std::string problem;
  if (contents) {
    auto parsed = nlohmann::json::parse(*contents, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
      document_->root = std::move(parsed);
      return;
    }
    problem = "it is not a JSON object";
  } else if (contents.error().errorNumber == ENOENT || contents.error().errorNumber == ENOTDIR) {
    return;  // nothing stored yet
  } else {
    problem = contents.error().message;
  }

  // Keep the unreadable file for the user rather than overwrite it.
  std::filesystem::path backup;
  for (int n = 1; n <= kMaxBackups && backup.empty(); ++n) {
    auto candidate = file_;
    candidate += n == 1 ? ".corrupt" : ".corrupt-" + std::to_string(n);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) backup = candidate;
  }
  std::error_code error;
  if (!backup.empty()) std::filesystem::rename(file_, backup, error);
  if (backup.empty() || error) {
    writable_ = false;
    report(LogLevel::error, "The settings file " + file_.string() + " cannot be read (" + problem +
                                ") nor moved aside; settings changed now will not be saved");
    return;
  }
  report(LogLevel::error, "The settings file " + file_.string() + " cannot be read (" + problem +
                              "); it was kept as " + backup.string() + " and settings start empty");
}

void JsonSettingsStore::save() {
  if (!writable_) {
    report(LogLevel::error, "Settings are not saved: " + file_.string() + " could not be set aside");
    return;
  }
  std::string text =
      document_->root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::error_code error;
  auto folder = file_.parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (!error) ::chmod(folder.c_str(), 0700);
  }
  if (auto status = base::replaceAtomically(file_, text, 0600); !status) {
    report(LogLevel::error, "Cannot save settings: " + status.error().message);
  }
}

std::optional<SettingValue> JsonSettingsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = document_->root.find(key);
  if (it == document_->root.end()) return std::nullopt;
  return settingValueFromJson(*it);
}

void JsonSettingsStore::set(std::string_view key, SettingValue value) {
  std::lock_guard lock(mutex_);
  document_->root[std::string(key)] = settingValueToJson(value);
  save();
}

void JsonSettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = document_->root.find(key);
  if (it == document_->root.end()) return;
  document_->root.erase(it);
  save();
}

std::vector<std::string> JsonSettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : document_->root.items()) {
    if (settingValueFromJson(value)) keys.push_back(key);
  }
  return keys;
}

}  // namespace platform::native
