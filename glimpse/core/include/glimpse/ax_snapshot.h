#pragma once
// The accessibility tree of one target as a single JSON value: every walked
// node carries all of its attributes, converted to JSON, and its child
// nodes. The walk is bounded by AxLimits (depth and number of elements whose
// attributes are read), visits each element once, leaves menu bars out and
// marks where it was cut short:
//
//   walked node     {"attributes": {...}, "children": [...], "truncated": true?}
//   cut short       {"truncated": true}
//   repeated        {"attributes": {}, "children": [], "cycle": true}
//
// Once the walk is cut anywhere, the node being finished, its ancestors and
// every node finished later carry "truncated". Objects are ordered maps, so
// their members come out in ascending byte order of the keys.
//
// Elements that vanish during the walk (a menu closing, a window going
// away) answer the tolerated codes and simply give fewer attributes or
// children; other codes end the snapshot with a Provider error. A password
// field's text (AXValue, AXSelectedText) is never part of a snapshot. Of a
// process's chosen windows (ProcessWindowsTarget) only those windows are
// walked, and the application node keeps no attribute that refers to an
// element.
//
// Runs on the caller's thread; nothing is kept between calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "glimpse/ui_dump_config.h"
#include "platform/accessibility.h"

namespace glimpse {

// One entry of the desktop's window list, for window and application-name
// targets.
struct WindowListEntry {
  std::uint64_t windowId = 0;
  std::int64_t ownerPid = -1;
  std::string ownerName;
  std::optional<std::string> title;
};

struct SnapshotSources {
  platform::Accessibility* accessibility = nullptr;
  // The window list; unset when the desktop cannot give one.
  std::function<std::optional<std::vector<WindowListEntry>>()> windowList;
};

template <class T>
using DumpResult = base::Result<T, UiDumpError>;

DumpResult<nlohmann::json> snapshotAxTree(const SnapshotSources& sources, const AxLimits& limits,
                                          const AxTarget& target);

// An attribute value as JSON: texts, booleans, integers (a whole double is
// written as an integer), finite doubles, null; points {x, y}, sizes
// {width, height}, rectangles {origin, size}, ranges {location, length},
// addresses {description}, custom content {label, value}, lists as arrays,
// and element references {type: "ax_element", role?, subrole?, title?},
// which are never walked.
nlohmann::json axValueToJson(const platform::AXValue& value);

// The codes that mean "no such value here" (the element may have vanished).
bool isToleratedAttributeError(platform::AXError error);

// The value of one attribute: nothing for the tolerated codes (and
// AXErrorFailure), a Provider error for any other.
DumpResult<std::optional<platform::AXValue>> copyAttributeValue(const platform::AXElement& element,
                                                                const std::string& name);
// A text attribute; nothing when it has another type or cannot be read.
std::optional<std::string> copyStringAttribute(const platform::AXElement& element, const std::string& name);
// Whether the element, or a descendant within `budget` levels (the element
// itself being the first), is a Chromium-family browser's tab-sharing bar
// (the view of DOM class "TabSharingStatusMessageView" the browser shows
// while it shares a tab): the sharing indicator of this desktop. Web areas
// are not walked; at most 500 elements are read.
bool findTabSharingBar(const platform::AXElement& element, unsigned budget);

// "AXError(-25204)".
std::string axErrorText(platform::AXError error);

}  // namespace glimpse
