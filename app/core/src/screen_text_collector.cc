#include "quill/core/screen_text_collector.h"

#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/ax_names.h"
#include "platform/ax_value.h"

namespace quill {

namespace {

namespace ax = platform::ax;

// One batched read per element, in this order.
const std::vector<std::string>& attributeNames() {
  static const std::vector<std::string> names{std::string(ax::kSubrole),       std::string(ax::kValue),
                                              std::string(ax::kDescription),   std::string(ax::kTitle),
                                              std::string(ax::kCustomContent), std::string(ax::kChildren)};
  return names;
}
enum Index { kSubrole, kValue, kDescription, kTitle, kCustomContent, kChildren };

const std::string* textOf(const platform::AXResult<platform::AXValue>& value) {
  return value.ok() ? value->get<std::string>() : nullptr;
}

// Appends `text` and a blank unless the budget is spent; false once it is.
bool append(std::string& out, std::string_view text, std::size_t maxBytes) {
  if (out.size() + text.size() + 1 > maxBytes) {
    // Cut at a character boundary so the text stays valid UTF-8.
    std::size_t room = maxBytes > out.size() ? maxBytes - out.size() : 0;
    while (room > 0 && room < text.size() && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
    out.append(text.substr(0, std::min(room, text.size())));
    return false;
  }
  out.append(text);
  out.push_back(' ');
  return true;
}

}  // namespace

std::string collectAccessibilityText(const platform::AXElement& root, const ScreenTextLimits& limits) {
  std::string out;
  std::unordered_set<platform::AXElement> visited;
  // Depth-first, children in order: the stack holds them reversed.
  std::vector<std::pair<platform::AXElement, std::size_t>> stack{{root, 0}};
  while (!stack.empty() && visited.size() < limits.maxElements) {
    auto [element, depth] = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(element).second) continue;

    auto values = element.attributes(attributeNames());
    if (!values.ok() || values->size() != attributeNames().size()) continue;
    const auto& read = *values;
    const std::string* subrole = textOf(read[kSubrole]);
    const bool secure = subrole && *subrole == ax::kSecureTextFieldSubrole;

    bool room = true;
    for (int index : {kValue, kDescription, kTitle}) {
      if (index == kValue && secure) continue;
      if (const std::string* text = textOf(read[index]); text && room) room = append(out, *text, limits.maxBytes);
    }
    if (room && read[kCustomContent].ok()) {
      const platform::AXValue& content = *read[kCustomContent];
      if (const auto* items = content.get<platform::AXValue::List>()) {
        for (const auto& item : *items) {
          if (const auto* custom = item.get<platform::AXCustomContent>(); custom && room) {
            room = append(out, custom->value, limits.maxBytes);
          }
        }
      } else if (const auto* custom = content.get<platform::AXCustomContent>()) {
        room = append(out, custom->value, limits.maxBytes);
      }
    }
    if (!room) break;
    if (depth + 1 >= limits.maxDepth || !read[kChildren].ok()) continue;
    const auto children = read[kChildren]->elements();
    for (auto child = children.rbegin(); child != children.rend(); ++child) stack.emplace_back(*child, depth + 1);
  }
  return std::string(base::text::trim(out));
}

}  // namespace quill
