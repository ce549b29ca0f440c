#include "quill/core/text_input_detector.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/ax_names.h"
#include "platform/ax_value.h"
#include "ax_reads.h"
#include "quill/core/logger.h"

namespace quill {

namespace {

namespace ax = platform::ax;

constexpr std::array<std::string_view, 5> kStandardTextRoles = {"AXTextArea", "AXTextField", "AXTextBox",
                                                                "AXComboBox", "AXSearchField"};
constexpr std::array<std::string_view, 8> kSiblingTextAttributes = {
    "AXSelectedText",          "AXSelectedTextRange",     "AXSelectedTextRanges", "AXInsertionPointLineNumber",
    "AXNumberOfCharacters",    "AXVisibleCharacterRange", "AXSharedTextUIElements", "AXEdited"};
constexpr std::array<std::string_view, 5> kScrollContentTextAttributes = {
    "AXSelectedText", "AXValue", "AXVisibleCharacterRange", "AXNumberOfCharacters", "AXInsertionPointLineNumber"};

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

template <std::size_t N>
bool containsAny(const std::vector<std::string>& names, const std::array<std::string_view, N>& wanted) {
  return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view name) { return contains(names, name); });
}

}  // namespace

std::string describeAttributeNames(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += "\"" + names[i] + "\"";
  }
  return text + "]";
}

void TextInputDetector::log(const std::string& message, const char* level) const {
  if (logger_) logger_->log(message, level);
}

bool TextInputDetector::isTextInputElement(const platform::AXElement& element,
                                           const std::optional<std::string>& role) const {
  log("Checking if element is text input. Role: " + role.value_or("nil"), "INFO");
  if (auto names = element.attributeNames(); names.ok()) {
    log("Available attributes: " + describeAttributeNames(*names), "INFO");
  }
  if (role) {
    if (std::find(kStandardTextRoles.begin(), kStandardTextRoles.end(), *role) != kStandardTextRoles.end()) {
      log("Element matched standard text input role: " + *role, "SUCCESS");
      return true;
    }
    if (*role == ax::kWebAreaRole && isEditableWebArea(element)) return true;
    if (*role == ax::kScrollAreaRole && isTextScrollArea(element)) return true;
  }
  log("Element not recognized as text input", "ERROR");
  return false;
}

bool TextInputDetector::isEditableWebArea(const platform::AXElement& element) const {
  log("Checking web area for text editing capabilities", "INFO");
  auto names = element.attributeNames();
  if (!names.ok()) return false;
  if (contains(*names, "AXHighestEditableAncestor") && contains(*names, "AXEditableAncestor")) {
    log("Web element has editing capabilities (Chrome-style)", "SUCCESS");
    return true;
  }
  if (contains(*names, "AXTextInputMarkedRange") && contains(*names, "AXTextInputMarkedTextMarkerRange") &&
      contains(*names, "AXVisibleCharacterRange") && element.attribute(ax::kValue).ok()) {
    log("Mail.app compose window detected", "SUCCESS");
    return true;
  }
  return false;
}

bool TextInputDetector::isTextScrollArea(const platform::AXElement& element) const {
  log("Checking scroll area for text input capabilities", "INFO");
  if (auto parent = axread::element(element, ax::kParent)) {
    log("Checking parent element...", "INFO");
    const std::string parentRole = axread::text(*parent, ax::kRole).value_or("unknown");
    log("Parent role: " + parentRole, "INFO");
    if (auto names = parent->attributeNames(); names.ok()) {
      log("Parent attributes: " + describeAttributeNames(*names), "INFO");
      if (parentRole == "AXSplitGroup" && hasTextSibling(*parent)) return true;
    }
    if (isDocumentWindow(*parent)) return true;
  }
  return hasTextContents(element);
}

bool TextInputDetector::hasTextSibling(const platform::AXElement& parent) const {
  log("Examining siblings in split group...", "INFO");
  auto children = parent.attribute(ax::kChildren);
  if (!children.ok()) return false;
  const auto siblings = children->elements();
  log("Found " + std::to_string(siblings.size()) + " siblings", "INFO");
  int number = 0;
  for (const auto& sibling : siblings) {
    ++number;
    const std::string role = axread::text(sibling, ax::kRole).value_or("unknown");
    log("Sibling " + std::to_string(number) + " role: " + role, "INFO");
    auto names = sibling.attributeNames();
    if (!names.ok()) continue;
    log("Attributes: " + describeAttributeNames(*names), "INFO");
    if (containsAny(*names, kSiblingTextAttributes)) {
      log("Found text editing attributes on sibling", "SUCCESS");
      return true;
    }
    if (role.find("Text") != std::string::npos || role.find("Editor") != std::string::npos) {
      log("Found text-related sibling role: " + role, "SUCCESS");
      return true;
    }
    // A password field's value is never read, let alone logged.
    if (axread::isSecure(sibling)) continue;
    if (auto value = axread::text(sibling, ax::kValue)) {
      log("Value: " + *value, "INFO");
      if (!value->empty()) {
        log("Found text content in sibling", "SUCCESS");
        return true;
      }
    }
  }
  return false;
}

bool TextInputDetector::isDocumentWindow(const platform::AXElement& parent) const {
  auto window = axread::element(parent, ax::kWindow);
  if (!window) return false;
  log("Examining window...", "INFO");
  log("Window role: " + axread::text(*window, ax::kRole).value_or("unknown"), "INFO");
  auto names = window->attributeNames();
  if (!names.ok()) return false;
  log("Window attributes: " + describeAttributeNames(*names), "INFO");
  if (contains(*names, ax::kDocument)) {
    log("Found document window", "SUCCESS");
    return true;
  }
  return false;
}

bool TextInputDetector::hasTextContents(const platform::AXElement& scrollArea) const {
  auto contents = scrollArea.attribute(ax::kContents);
  if (!contents.ok()) return false;
  const auto items = contents->elements();
  log("Examining scroll area contents (" + std::to_string(items.size()) + " items)", "INFO");
  for (const auto& item : items) {
    log("Content role: " + axread::text(item, ax::kRole).value_or("unknown"), "INFO");
    auto names = item.attributeNames();
    if (!names.ok()) continue;
    log("Content attributes: " + describeAttributeNames(*names), "INFO");
    if (containsAny(*names, kScrollContentTextAttributes)) {
      log("Found text-related attributes in scroll area content", "SUCCESS");
      return true;
    }
  }
  return false;
}

}  // namespace quill
