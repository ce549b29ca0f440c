#pragma once
// ProbedPermissions: permissions answered by probing the facility behind
// each one, for desktops without permission prompts (Linux): a probe that
// finds the facility says authorized, otherwise denied. A request runs the
// permission's request action (switching the facility on, where that is
// possible) and probes again. Thread-safe when the probes are.

#include <functional>
#include <map>

#include "platform/permissions.h"

namespace platform {

class ProbedPermissions final : public Permissions {
 public:
  struct Probe {
    std::function<bool()> present;
    // Optional: what a request does before probing again.
    std::function<void()> request;
    // Whether the desktop asks the user each time (see asksUser).
    bool asksUser = false;
  };

  explicit ProbedPermissions(std::map<Permission, Probe> probes) : probes_(std::move(probes)) {}

  // A permission without a probe is denied.
  PermissionState state(Permission permission) const override;
  // Calls `done` on the calling thread.
  void request(Permission permission, std::function<void(PermissionState)> done) override;
  // As its probe says; false without one.
  bool asksUser(Permission permission) const override;

 private:
  std::map<Permission, Probe> probes_;
};

}  // namespace platform
