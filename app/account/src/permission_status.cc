#include "quill/account/permission_status.h"

namespace quill {

std::string_view toString(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::unknown: return "unknown";
    case PermissionStatus::notDetermined: return "notDetermined";
    case PermissionStatus::denied: return "denied";
    case PermissionStatus::restricted: return "restricted";
    case PermissionStatus::authorized: return "authorized";
  }
  return "unknown";
}

}  // namespace quill
