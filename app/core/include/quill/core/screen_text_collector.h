#pragma once
// Collects the visible text of an element and everything below it (the
// "screen context" of a dictation): a depth-first walk that appends each
// element's "AXValue", "AXDescription" and "AXTitle" (each followed by a
// blank, also when empty), the values of its "AXCustomContent" items, then
// its children in order; the result is trimmed at both ends.
//
// Other applications' trees are untrusted: the walk goes no deeper than
// `maxDepth`, visits every element once (a tree that contains itself ends),
// stops after `maxElements` elements or `maxBytes` of text, and never reads
// the value of a password field. Thread-safe (reads only).

#include <cstddef>
#include <string>

#include "platform/ax_element.h"

namespace quill {

struct ScreenTextLimits {
  std::size_t maxDepth = 64;
  std::size_t maxElements = 20'000;
  std::size_t maxBytes = 128 * 1024;
};

std::string collectAccessibilityText(const platform::AXElement& root, const ScreenTextLimits& limits = {});

}  // namespace quill
