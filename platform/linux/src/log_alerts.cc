#include "platform/native/log_alerts.h"

namespace platform::native {

int LogAlerts::runModal(const AlertRequest& request) {
  std::string buttons;
  for (const auto& button : request.buttons) buttons += (buttons.empty() ? "" : ", ") + button;
  if (buttons.empty()) buttons = "OK";
  LogLevel level = request.style == AlertStyle::critical        ? LogLevel::error
                   : request.style == AlertStyle::informational ? LogLevel::notice
                                                                : LogLevel::warning;
  log_->write(level, "platform", "Alerts",
              "Alert \"" + request.title + "\": " + request.message + " [" + buttons +
                  "] answered with the first button (no toolkit to show it)");
  return 0;
}

}  // namespace platform::native
