#include "platform/system_sounds.h"
#include "sim_services.h"

namespace platform::sim {

void SimSystemLog::write(LogLevel level, std::string_view subsystem, std::string_view category,
                         std::string_view message) {
  desktop_->logWritten(
      LogLine{level, std::string(subsystem), std::string(category), std::string(message)});
}

LoginItemStatus SimLoginItems::status() const { return desktop_->loginItemStatus(); }

base::Status SimLoginItems::registerMainApp() {
  return desktop_->loginItemRequested(LoginItemCall::registerMainApp);
}

base::Status SimLoginItems::unregisterMainApp() {
  return desktop_->loginItemRequested(LoginItemCall::unregisterMainApp);
}

bool SimSounds::play(std::string_view name) {
  return findSystemSound(name) != nullptr && desktop_->playRequested(name);
}

int SimAlerts::runModal(const AlertRequest& request) { return desktop_->alertRequested(request); }

}  // namespace platform::sim
