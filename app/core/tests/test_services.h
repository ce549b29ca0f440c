#pragma once
// In-memory desktop services and a recording analytics client for the
// application's tests.

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/login_items.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "quill/account/analytics_client.h"

namespace quill::test {

class MemorySettings final : public platform::SettingsStore {
 public:
  std::optional<platform::SettingValue> value(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string_view key, platform::SettingValue value) override {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
  }
  void remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    values_.erase(std::string(key));
  }
  std::vector<std::string> keys() const override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& [key, value] : values_) all.push_back(key);
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::SettingValue> values_;
};

class MemorySecrets final : public platform::SecretStore {
 public:
  base::Result<std::optional<std::string>> read(std::string_view account) const override {
    if (failing) return base::failure("secrets.unavailable", "no secret service");
    auto it = secrets.find(std::string(account));
    if (it == secrets.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Status write(std::string_view account, std::string_view secret) override {
    if (failing) return base::failure("secrets.unavailable", "no secret service");
    secrets[std::string(account)] = std::string(secret);
    return {};
  }
  base::Status remove(std::string_view account) override {
    if (failing) return base::failure("secrets.unavailable", "no secret service");
    secrets.erase(std::string(account));
    return {};
  }

  std::map<std::string, std::string> secrets;
  bool failing = false;
};

class MemoryLoginItems final : public platform::LoginItems {
 public:
  platform::LoginItemStatus status() const override { return status_; }
  base::Status registerMainApp() override {
    ++registrations;
    if (failing) return base::failure("login.denied", "not allowed");
    status_ = platform::LoginItemStatus::enabled;
    return {};
  }
  base::Status unregisterMainApp() override {
    ++unregistrations;
    if (failing) return base::failure("login.denied", "not allowed");
    status_ = platform::LoginItemStatus::notRegistered;
    return {};
  }

  platform::LoginItemStatus status_ = platform::LoginItemStatus::notRegistered;
  int registrations = 0;
  int unregistrations = 0;
  bool failing = false;
};

struct RecordedEvent {
  std::string kind;  // "setUp", "super", "capture", "setOnce", "identify", "reset"
  std::string name;
  AnalyticsProperties properties;
};

class RecordingAnalyticsClient final : public AnalyticsClient {
 public:
  void setUp(const std::string& token, const std::string& address) override {
    events.push_back({"setUp", token + " " + address, {}});
  }
  void registerSuperProperties(const AnalyticsProperties& properties) override {
    events.push_back({"super", "", properties});
  }
  void capture(const std::string& event, const AnalyticsProperties& properties) override {
    events.push_back({"capture", event, properties});
  }
  void captureSetOnce(const std::string& event, const AnalyticsProperties& properties) override {
    events.push_back({"setOnce", event, properties});
  }
  void identify(const std::string& id, const AnalyticsProperties& properties) override {
    events.push_back({"identify", id, properties});
  }
  void reset() override { events.push_back({"reset", "", {}}); }

  std::vector<std::string> captured() const {
    std::vector<std::string> names;
    for (const auto& event : events) {
      if (event.kind == "capture") names.push_back(event.name);
    }
    return names;
  }

  std::vector<RecordedEvent> events;
};

}  // namespace quill::test
