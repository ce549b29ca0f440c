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
// `landmark` names a landmark's kind as web content gives it (the object
// attribute "xml-roles": "main", "complementary", "navigation", …); a
// landmark of no known kind counts as the main one.
AXRoleNames axRoleOf(AtspiRole role, bool multiLine, bool topLevel, std::string_view landmark = {});

}  // namespace platform::native
