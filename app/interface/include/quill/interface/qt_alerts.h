#pragma once
// QtAlerts: the platform's modal alerts shown with the application's toolkit.
// Main thread only.

#include "platform/alerts.h"

namespace quill {

class QtAlerts final : public platform::Alerts {
 public:
  int runModal(const platform::AlertRequest& request) override;
};

}  // namespace quill
