#pragma once
// DesktopSdkError: the recorder's general error; what() is the message that
// the host receives in an error response.

#include <stdexcept>
#include <string>

namespace plenum {

class DesktopSdkError : public std::runtime_error {
 public:
  explicit DesktopSdkError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace plenum
