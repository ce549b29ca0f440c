#pragma once
// AXError: the result codes of the accessibility interface, with the numeric
// values the product logs and compares ("AXError(-25211)" is apiDisabled).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

enum class AXError : int {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  invalidUIElementObserver = -25203,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notificationUnsupported = -25207,
  notImplemented = -25208,
  notificationAlreadyRegistered = -25209,
  notificationNotRegistered = -25210,
  apiDisabled = -25211,
  noValue = -25212,
  parameterizedAttributeUnsupported = -25213,
  notEnoughPrecision = -25214,
};

// The case name: "cannotComplete".
std::string_view toString(AXError error);
std::optional<AXError> axErrorFromString(std::string_view text);
// The code in the product's log form: "AXError(-25204)".
std::string describe(AXError error);

template <class T>
using AXResult = base::Result<T, AXError>;
using AXStatus = base::Result<void, AXError>;

}  // namespace platform
