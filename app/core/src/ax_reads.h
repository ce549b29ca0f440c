#pragma once
// Typed reads of accessibility attributes for the context code: a value of
// another kind counts as absent.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ax_element.h"
#include "platform/ax_names.h"
#include "platform/ax_value.h"

namespace quill::axread {

inline std::optional<std::string> text(const platform::AXElement& element, std::string_view name) {
  auto value = element.attribute(name);
  if (!value.ok()) return std::nullopt;
  if (const auto* found = value->get<std::string>()) return *found;
  return std::nullopt;
}

inline std::optional<platform::AXElement> element(const platform::AXElement& from, std::string_view name) {
  auto value = from.attribute(name);
  if (!value.ok()) return std::nullopt;
  if (const auto* found = value->get<platform::AXElement>(); found && !found->isNull()) return *found;
  return std::nullopt;
}

// A password field: its value and selection are never read.
inline bool isSecure(const platform::AXElement& element) {
  return text(element, platform::ax::kSubrole) == platform::ax::kSecureTextFieldSubrole;
}

}  // namespace quill::axread
