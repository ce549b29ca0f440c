#pragma once
// TextInputDetector: decides whether a focused accessibility element is a
// text input the dictation can go into, and writes each step of the decision
// to the application's log file. Standard text roles count at once; web
// areas, scroll areas and their neighbours are examined for the attributes
// of editable text. Password fields count as inputs, but their values are
// never read here. Thread-safe (reads only).

#include <optional>
#include <string>
#include <vector>

#include "platform/ax_element.h"

namespace quill {

class Logger;

// A list of attribute names as the log writes it: ["AXRole", "AXValue"].
std::string describeAttributeNames(const std::vector<std::string>& names);

class TextInputDetector {
 public:
  // `logger` may be null (nothing is written).
  explicit TextInputDetector(Logger* logger) : logger_(logger) {}

  bool isTextInputElement(const platform::AXElement& element, const std::optional<std::string>& role) const;

 private:
  bool isEditableWebArea(const platform::AXElement& element) const;
  bool isTextScrollArea(const platform::AXElement& element) const;
  bool hasTextSibling(const platform::AXElement& parent) const;
  bool isDocumentWindow(const platform::AXElement& parent) const;
  bool hasTextContents(const platform::AXElement& scrollArea) const;
  void log(const std::string& message, const char* level) const;

  Logger* logger_;
};

}  // namespace quill
