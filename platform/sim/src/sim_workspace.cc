#include "sim_services.h"

namespace platform::sim {

base::Status SimWorkspace::openURL(const std::string& url) { return desktop_->openURLRequested(url); }

base::Status SimWorkspace::openSecretURL(const std::string& url) {
  return desktop_->openURLRequested(url, /*secret=*/true);
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const {
  return desktop_->frontmost();
}

std::vector<RunningApplication> SimWorkspace::runningApplications() const {
  return desktop_->applications();
}

bool SimWorkspace::activate(const RunningApplication& application) {
  return desktop_->activateRequested(application);
}

Subscription SimWorkspace::observeActivation(
    std::function<void(const RunningApplication&)> handler) {
  return desktop_->observeActivation(std::move(handler));
}

}  // namespace platform::sim
