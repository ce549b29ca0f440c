#include "plenum/accessibility/text_attribute.h"

#include "plenum/accessibility/ax_ui_wrapper.h"

namespace plenum {

std::optional<std::string> textAttribute(AXUIWrapper& element, std::string_view attribute) {
  auto value = element.getAttribute(attribute);
  const auto* text = value ? value->get<std::string>() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace plenum
