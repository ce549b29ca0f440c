#include "platform/probed_permissions.h"

namespace platform {

PermissionState ProbedPermissions::state(Permission permission) const {
  auto it = probes_.find(permission);
  if (it == probes_.end() || !it->second.present) return PermissionState::denied;
  return it->second.present() ? PermissionState::authorized : PermissionState::denied;
}

void ProbedPermissions::request(Permission permission, std::function<void(PermissionState)> done) {
  auto it = probes_.find(permission);
  if (it != probes_.end() && it->second.request) it->second.request();
  auto answer = state(permission);
  if (done) done(answer);
}

bool ProbedPermissions::asksUser(Permission permission) const {
  auto it = probes_.find(permission);
  return it != probes_.end() && it->second.asksUser;
}

}  // namespace platform
