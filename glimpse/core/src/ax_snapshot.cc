#include "glimpse/ax_snapshot.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"

namespace glimpse {

using nlohmann::json;
using platform::AXElement;
using platform::AXError;

namespace {

// Attributes that are not in every element's name list but are worth a
// direct ask.
constexpr const char* kExtraAttributes[] = {"AXDescription", "AXDOMClassList", "AXDOMIdentifier"};
// What a password field must never give away.
constexpr const char* kSecretAttributes[] = {"AXValue", "AXSelectedText"};

struct Frame {
  json children = json::array();
  std::vector<AXElement> childElements;
  AXElement element;
  std::uint64_t depth = 0;
  json attributes = json::object();
  std::size_t position = 0;
  bool processed = false;
};

json valueOrNull(const platform::AXResult<platform::AXValue>& read, const char* failedText) {
  if (read.ok()) return axValueToJson(*read);
  const AXError error = read.error();
  if (isToleratedAttributeError(error) || error == AXError::failure) return nullptr;
  return {{"error", std::string(failedText) + axErrorText(error)}};
}

// The attributes of an element; none when it exposes nothing (it went away,
// or its process is not on the accessibility bus).
DumpResult<std::optional<json>> readAttributes(const AXElement& element, bool applicationRoot) {
  auto names = element.attributeNames();
  if (!names.ok()) {
    AXError error = names.error();
    // A process that is not (or no longer) on the accessibility bus exposes
    // nothing, as an element that went away does.
    if (applicationRoot && error == AXError::cannotComplete) error = AXError::invalidUIElement;
    if (isToleratedAttributeError(error)) return std::optional<json>();
    return base::failure(UiDumpError::provider("AXUIElementCopyAttributeNames failed: " + axErrorText(error)));
  }
  json attributes = json::object();
  auto bulk = element.attributes(*names);
  if (bulk.ok() && bulk->size() == names->size()) {
    for (std::size_t i = 0; i < names->size(); ++i) {
      attributes[(*names)[i]] = valueOrNull((*bulk)[i], "AXUIElementCopyMultipleAttributeValues failed: ");
    }
  } else {
    for (const auto& name : *names) {
      auto read = element.attribute(name);
      if (!read.ok() && !isToleratedAttributeError(read.error()) && read.error() != AXError::failure) {
        attributes[name] = {
            {"error",
             UiDumpError::provider("AXUIElementCopyAttributeValue failed: " + axErrorText(read.error())).display()}};
      } else {
        attributes[name] = valueOrNull(read, "");
      }
    }
  }
  for (const char* name : kExtraAttributes) {
    if (attributes.contains(name)) continue;
    auto value = copyAttributeValue(element, name);
    if (!value.ok() || !*value) continue;
    json converted = axValueToJson(**value);
    if (!converted.is_null()) attributes[name] = std::move(converted);
  }
  auto subrole = attributes.find("AXSubrole");
  if (subrole != attributes.end() && *subrole == "AXSecureTextField") {
    for (const char* name : kSecretAttributes) attributes.erase(name);
  }
  return std::optional<json>(std::move(attributes));
}

DumpResult<std::vector<AXElement>> childElementsOf(const AXElement& element) {
  auto children = copyAttributeValue(element, "AXChildren");
  if (!children.ok()) return base::failure(children.error());
  std::vector<AXElement> elements;
  if (!*children) return elements;
  const auto* list = (*children)->get<platform::AXValue::List>();
  if (!list) return elements;
  for (const auto& item : *list) {
    const auto* child = item.get<AXElement>();
    if (!child || child->isNull()) continue;
    if (copyStringAttribute(*child, "AXRole") == "AXMenuBar") continue;
    elements.push_back(*child);
  }
  return elements;
}

// The window-server number of a window: its AXWindowNumber, else the
// backend's window id.
std::optional<std::uint64_t> windowNumberOf(const AXElement& window) {
  auto number = copyAttributeValue(window, "AXWindowNumber");
  if (number.ok() && *number) {
    if (auto value = (*number)->number(); value && *value >= 0) return static_cast<std::uint64_t>(*value);
  }
  if (auto id = window.windowId(); id.ok()) return std::uint64_t{*id};
  return std::nullopt;
}

DumpResult<AXElement> windowRoot(const SnapshotSources& sources, std::uint64_t windowId) {
  auto windows = sources.windowList ? sources.windowList() : std::nullopt;
  if (!windows) return base::failure(UiDumpError::provider("failed to query window list"));
  const WindowListEntry* entry = nullptr;
  for (const auto& candidate : *windows) {
    if (candidate.windowId == windowId && candidate.ownerPid >= 0) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) return base::failure(UiDumpError::provider("window id not found in window list"));
  AXElement application = sources.accessibility->application(static_cast<int>(entry->ownerPid));
  auto list = copyAttributeValue(application, "AXWindows");
  if (!list.ok()) return base::failure(list.error());
  if (!*list) return base::failure(UiDumpError::provider("no AXWindows attribute"));
  const auto* items = (*list)->get<platform::AXValue::List>();
  if (!items) return base::failure(UiDumpError::provider("AXWindows is not an array"));
  std::optional<AXElement> fallback, titled;
  for (const auto& item : *items) {
    const auto* window = item.get<AXElement>();
    if (!window || window->isNull()) continue;
    if (!fallback) fallback = *window;
    if (windowNumberOf(*window) == windowId) return *window;
    if (!titled && entry->title && copyStringAttribute(*window, "AXTitle") == *entry->title) titled = *window;
  }
  if (titled) return *titled;
  if (fallback) return *fallback;
  return base::failure(UiDumpError::provider("window not found for window id"));
}

DumpResult<int> findPidByApplicationName(const SnapshotSources& sources, const std::string& name) {
  auto windows = sources.windowList ? sources.windowList() : std::nullopt;
  if (!windows) return base::failure(UiDumpError::provider("failed to query window list"));
  const std::string wanted = base::text::asciiLower(name);
  for (const auto& entry : *windows) {
    if (entry.ownerPid >= 0 && base::text::asciiLower(entry.ownerName) == wanted) {
      return static_cast<int>(entry.ownerPid);
    }
  }
  return base::failure(UiDumpError::provider("application name not found in window list"));
}

// Whether a converted value names an element (a reference carries the
// element's role and title).
bool refersToElements(const json& value) {
  if (value.is_object() && value.value("type", "") == "ax_element") return true;
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (refersToElements(item)) return true;
    }
  }
  return false;
}

// Keeps the elements that are windows with one of `ids` (the others are
// never read further).
void keepWindows(std::vector<AXElement>& elements, const std::vector<std::uint64_t>& ids) {
  std::erase_if(elements, [&](const AXElement& element) {
    const auto number = windowNumberOf(element);
    return !number || std::find(ids.begin(), ids.end(), *number) == ids.end();
  });
}

DumpResult<AXElement> rootOf(const SnapshotSources& sources, const AxTarget& target) {
  auto& accessibility = *sources.accessibility;
  if (const auto* process = std::get_if<ProcessIdTarget>(&target)) {
    return accessibility.application(static_cast<int>(process->pid));
  }
  if (const auto* windows = std::get_if<ProcessWindowsTarget>(&target)) {
    return accessibility.application(static_cast<int>(windows->pid));
  }
  if (std::holds_alternative<DesktopTarget>(target)) return accessibility.systemWide();
  if (const auto* window = std::get_if<WindowIdTarget>(&target)) return windowRoot(sources, window->windowId);
  auto pid = findPidByApplicationName(sources, std::get<ApplicationNameTarget>(target).name);
  if (!pid.ok()) return base::failure(pid.error());
  return accessibility.application(*pid);
}

}  // namespace

DumpResult<json> snapshotAxTree(const SnapshotSources& sources, const AxLimits& limits, const AxTarget& target) {
  if (!sources.accessibility || !sources.accessibility->isProcessTrusted()) {
    return base::failure(UiDumpError::provider("accessibility permissions not granted"));
  }
  auto root = rootOf(sources, target);
  if (!root.ok()) return base::failure(root.error());
  const bool applicationRoot = std::holds_alternative<ProcessIdTarget>(target) ||
                               std::holds_alternative<ApplicationNameTarget>(target) ||
                               std::holds_alternative<ProcessWindowsTarget>(target);
  const auto* onlyWindows = std::get_if<ProcessWindowsTarget>(&target);

  std::vector<Frame> stack;
  stack.push_back(Frame{.element = *root});
  std::unordered_set<AXElement> visited;
  bool truncated = false;
  std::optional<json> result;
  auto deliver = [&](json node) {
    if (!stack.empty()) {
      stack.back().children.push_back(std::move(node));
    } else {
      result = std::move(node);
    }
  };

  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.processed) {
      if (frame.position < frame.childElements.size()) {
        if (visited.size() >= limits.max_nodes) {
          truncated = true;
          frame.position = frame.childElements.size();
          stack.push_back(std::move(frame));
          continue;
        }
        AXElement child = frame.childElements[frame.position++];
        const std::uint64_t depth = frame.depth + 1;
        stack.push_back(std::move(frame));
        stack.push_back(Frame{.element = std::move(child), .depth = depth});
        continue;
      }
      json node = {{"attributes", std::move(frame.attributes)}, {"children", std::move(frame.children)}};
      if (truncated) node["truncated"] = true;
      deliver(std::move(node));
      continue;
    }
    if (frame.depth >= limits.max_depth || visited.size() >= limits.max_nodes) {
      truncated = true;
      deliver({{"truncated", true}});
      continue;
    }
    if (visited.count(frame.element)) {
      deliver({{"attributes", json::object()}, {"children", json::array()}, {"cycle", true}});
      continue;
    }
    visited.insert(frame.element);
    auto attributes = readAttributes(frame.element, applicationRoot && frame.depth == 0);
    if (!attributes.ok()) return base::failure(attributes.error());
    const bool exposesNothing = !*attributes;
    if (!exposesNothing) frame.attributes = std::move(**attributes);
    // The application's references (its windows, the focused element) would
    // name what lies outside the windows asked for.
    if (onlyWindows && frame.depth == 0) {
      for (auto it = frame.attributes.begin(); it != frame.attributes.end();) {
        it = refersToElements(*it) ? frame.attributes.erase(it) : std::next(it);
      }
    }
    if (exposesNothing) {
      // Its child list would answer the same.
    } else if (frame.depth + 1 < limits.max_depth) {
      auto children = childElementsOf(frame.element);
      if (!children.ok()) return base::failure(children.error());
      frame.childElements = std::move(children).value();
      if (onlyWindows && frame.depth == 0) keepWindows(frame.childElements, onlyWindows->windowIds);
    } else {
      truncated = true;
    }
    frame.processed = true;
    frame.position = 0;
    stack.push_back(std::move(frame));
  }
  if (!result) return json{{"truncated", true}};
  return std::move(*result);
}

}  // namespace glimpse
