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

namespace {

template <class T>
const T* plainValue(const AXNode& node, std::string_view name) {
  const AXNodeValue* value = node.findAttribute(name);
  const AXValue* plain = value ? std::get_if<AXValue>(value) : nullptr;
  return plain ? plain->get<T>() : nullptr;
}

bool frameHolds(const AXNode& node, AXPoint point) {
  const auto* origin = plainValue<AXPoint>(node, "AXPosition");
  const auto* size = plainValue<AXSize>(node, "AXSize");
  return origin && size && point.x >= origin->x && point.y >= origin->y && point.x < origin->x + size->width &&
         point.y < origin->y + size->height;
}

}  // namespace

int AXTree::nodeByFramesAt(int index, AXPoint point) const {
  const AXNode& node = nodes[index];
  for (int child : node.children) {
    if (nodes[child].removed) continue;
    if (int found = nodeByFramesAt(child, point); found >= 0) return found;
  }
  return frameHolds(node, point) ? index : -1;
}

bool AXTree::holds(int index, AXPoint point) const {
  return index >= 0 && index < static_cast<int>(nodes.size()) && !nodes[index].removed &&
         frameHolds(nodes[index], point);
}

int AXTree::nodeAt(int index, AXPoint point) const {
  const AXNode& node = nodes[index];
  for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
    if (nodes[*child].removed) continue;
    if (int found = nodeAt(*child, point); found >= 0) return found;
  }
  return frameHolds(node, point) ? index : -1;
}

}  // namespace platform::sim
