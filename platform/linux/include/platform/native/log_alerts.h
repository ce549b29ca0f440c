#pragma once
// LogAlerts: the alert of processes without a toolkit. The real alert needs
// the application's toolkit, so the application installs its own; this one
// writes the alert to the system log and answers the first button.
// Thread-safe.

#include <memory>

#include "platform/alerts.h"
#include "platform/system_log.h"

namespace platform::native {

class LogAlerts final : public Alerts {
 public:
  explicit LogAlerts(std::shared_ptr<SystemLog> log) : log_(std::move(log)) {}
  int runModal(const AlertRequest& request) override;

 private:
  std::shared_ptr<SystemLog> log_;
};

}  // namespace platform::native
