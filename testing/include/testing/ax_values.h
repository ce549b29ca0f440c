#pragma once
// Reading accessibility attribute results in tests, so that a failure shows
// what came back instead of stopping the test. Header-only: for tests that
// link the platform.

#include <string>

#include "platform/accessibility.h"

namespace qmtest {

// The text of a string attribute; "<error name>" or "<not text>" otherwise.
inline std::string textOf(const platform::AXResult<platform::AXValue>& value) {
  if (!value.ok()) return "<" + std::string(toString(value.error())) + ">";
  const std::string* text = value->get<std::string>();
  return text ? *text : "<not text>";
}

// The element of an element attribute; an empty element otherwise.
inline platform::AXElement elementOf(const platform::AXResult<platform::AXValue>& value) {
  if (!value.ok() || !value->is<platform::AXElement>()) return {};
  return *value->get<platform::AXElement>();
}

}  // namespace qmtest
