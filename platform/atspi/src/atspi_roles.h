#pragma once
// The AX role and subrole of an AT-SPI role. Internal to platform_atspi.

#include <atspi/atspi.h>

#include <string_view>

namespace platform::native {

struct AXRoleNames {
  std::string_view role;
  std::string_view subrole;  // empty when none
};

// `multiLine` distinguishes a text area from a text field; `topLevel` marks a
// direct child of an application, which is a window whatever the toolkit
// calls it.
AXRoleNames axRoleOf(AtspiRole role, bool multiLine, bool topLevel);

}  // namespace platform::native
