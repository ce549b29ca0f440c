#pragma once
// An element's attribute read as text: none when the element has no such
// attribute or its value is not a string.

#include <optional>
#include <string>
#include <string_view>

namespace plenum {

class AXUIWrapper;

std::optional<std::string> textAttribute(AXUIWrapper& element, std::string_view attribute);

}  // namespace plenum
