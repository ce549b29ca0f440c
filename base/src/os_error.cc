#include "base/os_error.h"

#include <cerrno>
#include <cstring>

namespace base {

bool OsError::isDiskFull() const { return errorNumber == ENOSPC || errorNumber == EDQUOT; }

Error OsError::toError() const {
  const char* name = strerrorname_np(errorNumber);
  return Error{std::string("os.") + (name ? name : std::to_string(errorNumber)), message};
}

OsError OsError::fromErrno(int errorNumber, const std::string& operation, const std::string& path) {
  std::string message = operation;
  if (!path.empty()) message += " " + path;
  message += ": ";
  message += strerrordesc_np(errorNumber) ? strerrordesc_np(errorNumber) : "error " + std::to_string(errorNumber);
  return OsError{errorNumber, std::move(message)};
}

OsError OsError::refused(int errorNumber, const std::string& path, const std::string& reason) {
  return OsError{errorNumber, path + ": " + reason};
}

}  // namespace base
