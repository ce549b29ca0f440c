#pragma once
// What the Meet scrapers share about the Meet page: selectors over the
// page's class names, the captions that name no person, and reading an
// element's text. Internal to the meet module.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/text_attribute.h"
#include "plenum/accessibility/ui_element_selector.h"

namespace plenum::meet_page {

using S = UiElementSelector;

// An element whose class list holds `name`.
S dom(const char* name);
// An element whose class list holds any of `names`.
S anyDom(std::initializer_list<const char*> names);
// An element the page names `text` (its accessible name): on Linux Chromium
// gives it as AXTitle, elsewhere as AXDescription.
S named(const std::string& text);

// The value text (AXValue as text) of the element, absent without one.
std::optional<std::string> valueText(const std::shared_ptr<AXUIWrapper>& element);

// Tile captions that mark a presentation, a moved-call notice or a hint
// rather than a person, and those of the self-view overlay (lower case).
std::span<const std::string_view> overlayPhrases();
std::span<const std::string_view> selfViewPhrases();
// `caption` lower-cased, then trimmed of white space and line breaks.
std::string normalizedCaption(std::string_view caption);
bool containsAny(std::string_view text, std::span<const std::string_view> phrases);

}  // namespace plenum::meet_page
