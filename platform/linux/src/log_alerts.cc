#include "platform/native/log_alerts.h"

#include <algorithm>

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
                  "] answered with its default button (no toolkit to show it)");
  return request.buttons.empty() ? 0 : static_cast<int>(std::min(request.defaultButton, request.buttons.size() - 1));
}

}  // namespace platform::native
