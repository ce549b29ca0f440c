#pragma once
// The simulated accessibility tree of one application, as loaded from a
// scene: a flat vector of nodes, node 0 being the application element.
// Element references inside attribute values are node indices. Internal to
// platform::sim.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ax_error.h"
#include "platform/ax_value.h"

namespace platform::sim {

// A reference to another node of the same tree.
struct AXNodeRef {
  int index = 0;
};
struct AXNodeRefList {
  std::vector<int> indices;
};
using AXNodeValue = std::variant<AXValue, AXNodeRef, AXNodeRefList>;

// Editable text: the value and the selection (a caret when empty), counted in
// grapheme clusters.
struct AXTextState {
  std::string value;
  AXRange selection;
};

struct AXNode {
  std::string id;
  int parent = -1;
  std::vector<int> children;
  std::string role;
  std::vector<std::pair<std::string, AXNodeValue>> attributes;  // in scene order
  std::vector<std::string> actions;
  std::vector<std::string> settable;
  std::vector<std::pair<std::string, AXError>> errors;  // "$attributeNames" fails the name list
  std::vector<std::pair<std::string, AXError>> writeErrors;  // writes only; reads still answer
  std::optional<AXTextState> text;
  // What a copy chord puts on the pasteboard while this node has the focus.
  std::optional<std::string> copyText;
  std::optional<std::uint32_t> windowId;
  bool removed = false;

  const AXNodeValue* findAttribute(std::string_view name) const;
  std::optional<AXError> findError(std::string_view name) const;
  bool isSecure() const;
};

struct AXTree {
  int pid = 0;
  std::vector<AXNode> nodes;  // nodes[0] is the application
  std::unordered_map<std::string, int> ids;
  int focused = -1;

  int find(std::string_view id) const;
  // The nearest ancestor (or the node itself when `self`) with role AXWindow.
  int windowOf(int index, bool self) const;
  // The deepest node of the subtree of `index` whose frame (AXPosition and
  // AXSize) holds `point`, a later sibling lying above an earlier one; a node
  // without a frame clips nothing below it. -1 when there is none.
  int nodeAt(int index, AXPoint point) const;
  // The same by frames alone, an earlier sibling found first: nothing is
  // seen laid over another (an application's approximation).
  int nodeByFramesAt(int index, AXPoint point) const;
  // Whether the node's frame holds `point`.
  bool holds(int index, AXPoint point) const;

  // An application that answers what it shows at a point late (see
  // AXTrees::setHitTestsAnsweredLate()): the answer delivered last, and the
  // one to the last question, delivered at its next turn; -1 when none.
  bool hitTestsAnsweredLate = false;
  int deliveredAnswer = -1;
  int pendingAnswer = -1;
};

// The "accessibility" section of a scene.
struct AXScene {
  std::vector<AXTree> applications;
  // Errors of the system-wide element by attribute name.
  std::vector<std::pair<std::string, AXError>> systemWideErrors;
};

}  // namespace platform::sim
