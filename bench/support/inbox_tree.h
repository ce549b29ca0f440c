#pragma once
// The accessibility tree the context-read benchmarks share: a mail window
// "Inbox" with 100 groups of 99 static texts, optionally with a focused text
// area as the last element, once as a simulated-desktop scene and once as
// plain structs in memory (the reference: the cost of the walk and the
// strings alone).

#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kInboxGroups = 100;
inline constexpr int kInboxTextsPerGroup = 99;

// The "accessibility" section of a scene: application `pid` with the tree.
// With `focusedBody`, the last text of the last group is a text area with id
// "body" holding "Dear team, thanks for ", and the application's focus.
inline std::string inboxAccessibilityJson(int pid, bool focusedBody) {
  std::ostringstream json;
  json << R"({"applications": [{"pid": )" << pid << (focusedBody ? R"(, "focused": "body")" : "")
       << R"(, "children": [{"id": "w", "role": "AXWindow", "attributes": {"AXTitle": "Inbox"}, "children": [)";
  for (int g = 0; g < kInboxGroups; ++g) {
    json << (g ? "," : "") << R"({"role": "AXGroup", "attributes": {"AXDescription": "group"}, "children": [)";
    for (int t = 0; t < kInboxTextsPerGroup; ++t) {
      if (focusedBody && g == kInboxGroups - 1 && t == kInboxTextsPerGroup - 1) {
        json << R"(,{"id": "body", "role": "AXTextArea", "text": {"value": "Dear team, thanks for "}})";
        continue;
      }
      json << (t ? "," : "") << R"({"role": "AXStaticText", "attributes": {"AXValue": "message )" << t << R"("}})";
    }
    json << "]}";
  }
  json << "]}]}]}";
  return json.str();
}

struct PlainNode {
  std::string value, description, title;
  std::vector<PlainNode> children;
};

// The window and its groups and texts, as structs.
inline PlainNode plainInboxWindow() {
  PlainNode window{"", "", "Inbox", {}};
  for (int g = 0; g < kInboxGroups; ++g) {
    PlainNode group{"", "group", "", {}};
    for (int t = 0; t < kInboxTextsPerGroup; ++t) group.children.push_back({"message " + std::to_string(t), "", "", {}});
    window.children.push_back(std::move(group));
  }
  return window;
}

// Appends the value, description and title of every node, depth first, each
// followed by a space, to `out`: one string grown in place.
inline void appendPlainTexts(const PlainNode& node, std::string& out) {
  for (const std::string* text : {&node.value, &node.description, &node.title}) {
    if (!text->empty()) {
      out += *text;
      out += ' ';
    }
  }
  for (const auto& child : node.children) appendPlainTexts(child, out);
}

// The same joined into a new string.
inline std::string collectPlainTexts(const PlainNode& node) {
  std::string out;
  appendPlainTexts(node, out);
  return out;
}

}  // namespace bench
