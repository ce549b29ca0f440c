#pragma once
// The simulated services: thin adapters that answer from, and record into,
// the shared Desktop. Internal to platform::sim; tests reach them through
// platform::sim::create().

#include <memory>

#include "platform/alerts.h"
#include "platform/login_items.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "platform/sim/desktop.h"
#include "platform/notifications.h"
#include "platform/sounds.h"
#include "platform/system_log.h"
#include "platform/workspace.h"

namespace platform::sim {

class SimSettingsStore final : public SettingsStore {
 public:
  explicit SimSettingsStore(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::optional<SettingValue> value(std::string_view key) const override;
  void set(std::string_view key, SettingValue value) override;
  void remove(std::string_view key) override;
  std::vector<std::string> keys() const override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimSecretStore final : public SecretStore {
 public:
  explicit SimSecretStore(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Result<std::optional<std::string>> read(std::string_view account) const override;
  base::Status write(std::string_view account, std::string_view secret) override;
  base::Status remove(std::string_view account) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimSystemLog final : public SystemLog {
 public:
  explicit SimSystemLog(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  void write(LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view message) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimWorkspace final : public Workspace {
 public:
  explicit SimWorkspace(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Status openURL(const std::string& url) override;
  base::Status openSecretURL(const std::string& url) override;
  std::optional<RunningApplication> frontmostApplication() const override;
  std::vector<RunningApplication> runningApplications() const override;
  bool activate(const RunningApplication& application) override;
  Subscription observeActivation(std::function<void(const RunningApplication&)> handler) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimLoginItems final : public LoginItems {
 public:
  explicit SimLoginItems(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  LoginItemStatus status() const override;
  base::Status registerMainApp() override;
  base::Status unregisterMainApp() override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimSounds final : public Sounds {
 public:
  explicit SimSounds(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  bool play(std::string_view name) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimNotifications final : public Notifications {
 public:
  explicit SimNotifications(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Status post(const NotificationRequest& request) override { return desktop_->notificationRequested(request); }

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimAlerts final : public Alerts {
 public:
  explicit SimAlerts(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  int runModal(const AlertRequest& request) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace platform::sim
