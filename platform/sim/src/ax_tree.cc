#include "ax_tree.h"

#include <algorithm>

namespace platform::sim {

const AXNodeValue* AXNode::findAttribute(std::string_view name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::optional<AXError> AXNode::findError(std::string_view name) const {
  for (const auto& [key, error] : errors) {
    if (key == name) return error;
  }
  return std::nullopt;
}

bool AXNode::isSecure() const {
  const AXNodeValue* subrole = findAttribute("AXSubrole");
  if (!subrole) return false;
  const AXValue* value = std::get_if<AXValue>(subrole);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  return text && *text == "AXSecureTextField";
}

int AXTree::find(std::string_view id) const {
  auto it = ids.find(std::string(id));
  if (it == ids.end() || nodes[it->second].removed) return -1;
  return it->second;
}

int AXTree::windowOf(int index, bool self) const {
  int current = self ? index : nodes[index].parent;
  while (current > 0) {
    if (nodes[current].role == "AXWindow") return current;
    current = nodes[current].parent;
  }
  return -1;
}

}  // namespace platform::sim
