#pragma once
// Alerts: modal alerts that the user must answer. Called on the main thread;
// runModal() returns once the user chose a button.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
  std::string title;
  std::string message;
  // Button titles. Empty means a single "OK". The last one is what Escape,
  // or closing the alert without a button, answers.
  std::vector<std::string> buttons;
  AlertStyle style = AlertStyle::warning;
  // The index of the button Return presses (a destructive action is not
  // made the default: its confirmation names Cancel here).
  std::size_t defaultButton = 0;
  bool operator==(const AlertRequest&) const = default;
};

class Alerts {
 public:
  virtual ~Alerts() = default;
  // The index of the chosen button in request.buttons (0 for the lone "OK").
  virtual int runModal(const AlertRequest& request) = 0;
};

}  // namespace platform
