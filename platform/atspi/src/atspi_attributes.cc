// Attributes, settable attributes and actions of one accessible, in the AX
// vocabulary, read through libatspi on its thread.
#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>
#include <tuple>

#include "atspi_core.h"
#include "atspi_hit_test.h"
#include "atspi_roles.h"
#include "base/text.h"
#include "gobject_ref.h"
#include "shown_text.h"

namespace platform::native {

namespace {

using base::text::TextUnit;

// The element's object attributes, asked for at most once.
class ObjectAttributes {
 public:
  explicit ObjectAttributes(AtspiAccessible* accessible) : accessible_(accessible) {}
  ~ObjectAttributes() {
    if (table_) g_hash_table_unref(table_);
  }
  ObjectAttributes(const ObjectAttributes&) = delete;
  ObjectAttributes& operator=(const ObjectAttributes&) = delete;

  // One of them; empty when the element has none.
  std::string operator[](const char* key) {
    if (!loaded_) {
      loaded_ = true;
      table_ = atspi_accessible_get_attributes(accessible_, nullptr);
    }
    const auto* value = table_ ? static_cast<const char*>(g_hash_table_lookup(table_, key)) : nullptr;
    return value ? value : "";
  }

 private:
  AtspiAccessible* accessible_;
  bool loaded_ = false;
  GHashTable* table_ = nullptr;
};

// What most reads need: the role, the states and the place in the tree,
// and the object attributes when asked. Read once for all the attributes
// of one request.
struct Info {
  explicit Info(AtspiAccessible* accessible) : objectAttributes(accessible) {}

  AtspiRole role = ATSPI_ROLE_INVALID;
  GObjectRef<AtspiStateSet> states{nullptr};
  bool topLevel = false;  // a direct child of the application
  bool defunct = false;
  AXRoleNames names;
  ObjectAttributes objectAttributes;

  bool has(AtspiStateType state) const { return states && atspi_state_set_contains(states.get(), state); }
  bool isApplication() const { return role == ATSPI_ROLE_APPLICATION; }
  bool isWindow() const { return names.role == "AXWindow"; }
  bool isSecure() const { return names.subrole == "AXSecureTextField"; }
};

// What `hints` already tell is not asked again; the states always are: an
// accessible whose role was not asked is gone when it has none.
void inspect(AtspiAccessible* accessible, Info& info, const AccessibleHints& hints = {}) {
  if (hints.role) {
    info.role = *hints.role;
  } else {
    GError* error = nullptr;
    info.role = atspi_accessible_get_role(accessible, &error);
    if (error) {
      g_error_free(error);
      info.defunct = true;
      return;
    }
  }
  info.states.object = atspi_accessible_get_state_set(accessible);
  info.defunct = info.has(ATSPI_STATE_DEFUNCT) || (hints.role && !info.states);
  if (info.defunct) return;
  if (info.role != ATSPI_ROLE_APPLICATION) {
    if (hints.topLevel) {
      info.topLevel = *hints.topLevel;
    } else {
      GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
      info.topLevel = parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_APPLICATION;
    }
  }
  // Web content names a landmark's kind in its object attributes.
  const std::string landmark = info.role == ATSPI_ROLE_LANDMARK ? info.objectAttributes["xml-roles"] : "";
  info.names = axRoleOf(info.role, info.has(ATSPI_STATE_MULTI_LINE), info.topLevel, landmark);
}

std::string take(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// --- Text: AT-SPI counts characters (code points); AX counts graphemes.

struct TextState {
  std::string text;
  AXRange selection;  // graphemes; a caret when empty
};

std::int64_t graphemesAt(const std::string& text, long characters) {
  if (characters <= 0) return 0;
  auto offset = base::text::convertOffset(text, static_cast<std::size_t>(characters), TextUnit::codePoint,
                                          TextUnit::grapheme);
  return static_cast<std::int64_t>(offset ? *offset : base::text::graphemeCount(text));
}

long charactersAt(const std::string& text, std::int64_t graphemes) {
  if (graphemes <= 0) return 0;
  auto offset = base::text::convertOffset(text, static_cast<std::size_t>(graphemes), TextUnit::grapheme,
                                          TextUnit::codePoint);
  return static_cast<long>(offset ? *offset : base::text::length(text, TextUnit::codePoint));
}

// What the accessible's Text interface gives; nullopt without one.
std::optional<RawText> rawTextOf(AtspiAccessible* accessible) {
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (!text) return std::nullopt;
  GError* error = nullptr;
  gint count = atspi_text_get_character_count(text.get(), &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  RawText raw;
  raw.text = take(atspi_text_get_text(text.get(), 0, count, nullptr));
  raw.caret = atspi_text_get_caret_offset(text.get(), nullptr);
  if (atspi_text_get_n_selections(text.get(), nullptr) > 0) {
    if (AtspiRange* range = atspi_text_get_selection(text.get(), 0, nullptr)) {
      raw.selection = std::pair<long, long>{std::min(range->start_offset, range->end_offset),
                                            std::max(range->start_offset, range->end_offset)};
      g_free(range);
    }
  }
  return raw;
}

bool holdsEmbeddedObjects(const std::string& text) { return text.find("\xEF\xBF\xBC") != std::string::npos; }

// Whether an embedded object stands on lines of its own: web content names
// its CSS display; elsewhere the role tells.
bool isBlock(AtspiAccessible* accessible) {
  ObjectAttributes attributes(accessible);
  const std::string display = attributes["display"];
  if (!display.empty()) return !display.starts_with("inline");
  switch (atspi_accessible_get_role(accessible, nullptr)) {
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_FORM:
      return true;
    default:
      return false;
  }
}

// How far the expansion of embedded objects goes: a page's input holds a few
// levels of a few blocks each; a document of thousands is not read whole.
struct ExpansionBudget {
  int depth = 16;
  int objects = 1000;
};

// The accessible's text as the user sees it (see ShownText), each embedded
// object read through the hypertext's links; nullopt without text.
std::optional<ShownText> shownTextOf(AtspiAccessible* accessible, ExpansionBudget& budget) {
  auto raw = rawTextOf(accessible);
  if (!raw) return std::nullopt;
  if (!holdsEmbeddedObjects(raw->text) || budget.depth <= 0) return plainShownText(std::move(*raw));
  GObjectRef<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(accessible));
  if (!hypertext) return plainShownText(std::move(*raw));
  std::vector<std::optional<EmbeddedText>> embedded;
  long offset = 0;
  --budget.depth;
  for (std::size_t i = 0; i < raw->text.size(); ++offset) {
    const std::size_t size = std::max<std::size_t>(base::text::utf8SequenceLength(raw->text, i), 1);
    const bool object = base::text::codePointAt(raw->text, i) == kEmbeddedObject;
    i += size;
    if (!object) continue;
    std::optional<EmbeddedText>& entry = embedded.emplace_back();
    if (--budget.objects < 0) continue;
    gint index = atspi_hypertext_get_link_index(hypertext.get(), static_cast<gint>(offset), nullptr);
    if (index < 0) continue;
    GObjectRef<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), index, nullptr));
    if (!link) continue;
    GObjectRef<AtspiAccessible> child(atspi_hyperlink_get_object(link.get(), 0, nullptr));
    if (!child) continue;
    if (auto text = shownTextOf(child.get(), budget)) entry = EmbeddedText{std::move(*text), isBlock(child.get())};
  }
  ++budget.depth;
  return assembleShownText(*raw, embedded);
}

// The text and its selection as the user sees them: an editable element's
// embedded objects expanded in place (see ShownText), another's as the bus
// gives them (a whole document is not read for one value).
std::optional<TextState> textOf(AtspiAccessible* accessible, bool editable) {
  std::optional<ShownText> shown;
  if (editable) {
    ExpansionBudget budget;
    shown = shownTextOf(accessible, budget);
  } else if (auto raw = rawTextOf(accessible)) {
    shown = plainShownText(std::move(*raw));
  }
  if (!shown) return std::nullopt;
  TextState state;
  state.text = std::move(shown->text);
  long start = std::max(shown->caret, 0L), end = start;
  if (shown->selection) std::tie(start, end) = *shown->selection;
  std::int64_t from = graphemesAt(state.text, start);
  state.selection = {from, graphemesAt(state.text, end) - from};
  return state;
}

// The text as the bus gives it, for writes at its offsets; nullopt without
// text, and for an editable element's text that embeds objects, whose
// offsets are not those the reads give.
std::optional<TextState> writableTextOf(AtspiAccessible* accessible, bool editable) {
  auto state = textOf(accessible, false);
  if (!state || (editable && holdsEmbeddedObjects(state->text))) return std::nullopt;
  return state;
}

// The bus's offsets (code points) of `range`, graphemes of the text as the
// reads give it. Where that text has embedded objects expanded, only the
// whole text and its two ends are known on the bus; nullopt for the rest.
std::optional<std::pair<long, long>> busOffsetsOf(AtspiAccessible* accessible, bool editable, AXRange range) {
  if (auto state = writableTextOf(accessible, editable)) {
    return std::pair{charactersAt(state->text, range.location),
                     charactersAt(state->text, range.location + range.length)};
  }
  auto raw = textOf(accessible, false);
  auto shown = textOf(accessible, editable);
  if (!raw || !shown) return std::nullopt;
  const auto shownEnd = static_cast<std::int64_t>(base::text::graphemeCount(shown->text));
  const auto rawEnd = static_cast<long>(base::text::length(raw->text, TextUnit::codePoint));
  if (range.location == 0 && range.length == shownEnd) return std::pair{0L, rawEnd};
  if (range.length == 0 && range.location == 0) return std::pair{0L, 0L};
  if (range.length == 0 && range.location == shownEnd) return std::pair{rawEnd, rawEnd};
  return std::nullopt;
}

std::string graphemeSlice(const std::string& text, AXRange range) {
  auto begin = base::text::convertOffset(text, static_cast<std::size_t>(range.location), TextUnit::grapheme,
                                         TextUnit::utf8Byte);
  auto end = base::text::convertOffset(text, static_cast<std::size_t>(range.location + range.length),
                                       TextUnit::grapheme, TextUnit::utf8Byte);
  if (!begin || !end) return {};
  return text.substr(*begin, *end - *begin);
}

std::optional<AXRect> extentsOf(AtspiAccessible* accessible) {
  GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (!component) return std::nullopt;
  AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
  if (!rect) return std::nullopt;
  AXRect result{{static_cast<double>(rect->x), static_cast<double>(rect->y)},
                {static_cast<double>(rect->width), static_cast<double>(rect->height)}};
  g_free(rect);
  return result;
}

std::optional<std::string> documentAddress(AtspiAccessible* accessible) {
  GObjectRef<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
  if (!document) return std::nullopt;
  for (const char* name : {"DocURL", "URI", "URL"}) {
    gchar* value = atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(name), nullptr);
    if (value && *value) return take(value);
    g_free(value);
  }
  return std::nullopt;
}

// The children of an application are its top-level elements.
AXValue::List childrenOf(AtspiCore& core, AtspiAccessible* accessible, bool ofApplication, bool windowsOnly) {
  AXValue::List children;
  gint count = atspi_accessible_get_child_count(accessible, nullptr);
  for (gint i = 0; i < count; ++i) {
    GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, nullptr));
    if (!child) continue;
    if (windowsOnly) {
      Info info(child.get());
      inspect(child.get(), info, {std::nullopt, ofApplication});
      if (info.defunct || !info.isWindow()) continue;
    }
    children.emplace_back(core.wrap(child.get(), ofApplication));
  }
  return children;
}

AXResult<AXValue> elementOrNoValue(AtspiCore& core, AtspiAccessible* found) {
  if (!found) return base::failure(AXError::noValue);
  AXValue value(core.wrap(found));
  g_object_unref(found);
  return value;
}

// AT-SPI action names and the AX action each one performs.
struct ActionName {
  const char* atspi;
  const char* ax;
};
constexpr ActionName kActions[] = {
    {"press", "AXPress"},       {"click", "AXPress"},         {"activate", "AXPress"},
    {"jump", "AXPress"},        {"toggle", "AXPress"},        {"open", "AXPress"},
    {"showmenu", "AXShowMenu"}, {"show menu", "AXShowMenu"},  {"menu", "AXShowMenu"},
    {"increase", "AXIncrement"}, {"increment", "AXIncrement"}, {"decrease", "AXDecrement"},
    {"decrement", "AXDecrement"}, {"confirm", "AXConfirm"},   {"cancel", "AXCancel"},
};

const char* axActionOf(const std::string& atspiName) {
  std::string name = base::text::asciiLower(atspiName);
  for (const auto& action : kActions) {
    if (name == action.atspi) return action.ax;
  }
  return nullptr;
}

constexpr const char* kTextAttributes[] = {"AXValue", "AXSelectedText", "AXSelectedTextRange",
                                            "AXNumberOfCharacters", "AXVisibleCharacterRange",
                                            "AXInsertionPointLineNumber"};

// One of the default attributes of the accessible's text; empty without text.
std::string defaultTextAttribute(AtspiAccessible* accessible, const char* key) {
  std::string text;
  if (GObjectRef<AtspiText> iface{atspi_accessible_get_text_iface(accessible)}) {
    if (GHashTable* attributes = atspi_text_get_default_attributes(iface.get(), nullptr)) {
      if (auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, key))) text = value;
      g_hash_table_unref(attributes);
    }
  }
  return text;
}

}  // namespace

namespace {

AXResult<AXValue> readInspected(AtspiCore& core, AtspiAccessible* accessible, Info& info, std::string_view name) {
  if (name == "AXRole") return AXValue(std::string(info.names.role));
  if (name == "AXSubrole") {
    if (info.names.subrole.empty()) return base::failure(AXError::noValue);
    return AXValue(std::string(info.names.subrole));
  }
  if (name == "AXRoleDescription") {
    auto text = nonEmpty(take(atspi_accessible_get_localized_role_name(accessible, nullptr)));
    if (!text) return base::failure(AXError::noValue);
    return AXValue(*text);
  }
  if (name == "AXChildren") return AXValue(childrenOf(core, accessible, info.isApplication(), false));

  if (info.isApplication()) {
    if (name == "AXTitle") {
      auto text = nonEmpty(take(atspi_accessible_get_name(accessible, nullptr)));
      if (!text) return base::failure(AXError::noValue);
      return AXValue(*text);
    }
    if (name == "AXWindows") return AXValue(childrenOf(core, accessible, true, true));
    if (name == "AXFocusedWindow" || name == "AXMainWindow") {
      return elementOrNoValue(core, core.activeWindowOf(accessible));
    }
    if (name == "AXFocusedUIElement") return elementOrNoValue(core, core.focusedElementOf(accessible));
    if (name == "AXFrontmost") {
      AtspiAccessible* active = core.activeWindowOf(accessible);
      if (active) g_object_unref(active);
      return AXValue(active != nullptr);
    }
    return base::failure(AXError::attributeUnsupported);
  }

  if (name == "AXTitle" || name == "AXDescription") {
    std::string text = name == "AXTitle" ? take(atspi_accessible_get_name(accessible, nullptr))
                                         : take(atspi_accessible_get_description(accessible, nullptr));
    // A web element labelled by an attribute (aria-label) describes itself
    // with that label, as browsers present it elsewhere.
    if (text.empty() && name == "AXDescription" && info.objectAttributes["name-from"] == "attribute" &&
        !info.objectAttributes["tag"].empty()) {
      text = take(atspi_accessible_get_name(accessible, nullptr));
    }
    if (text.empty()) return base::failure(AXError::noValue);
    return AXValue(text);
  }
  if (name == "AXIdentifier") {
    auto text = nonEmpty(take(atspi_accessible_get_accessible_id(accessible, nullptr)));
    if (!text) return base::failure(AXError::noValue);
    return AXValue(*text);
  }
  if (name == "AXParent") {
    GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, nullptr));
    if (!parent) return base::failure(AXError::noValue);
    return AXValue(core.wrap(parent.get()));
  }
  if (name == "AXWindow" || name == "AXTopLevelUIElement") {
    if (info.isWindow()) return base::failure(AXError::attributeUnsupported);
    return elementOrNoValue(core, windowAncestor(accessible));
  }
  if (name == "AXFocused") return AXValue(info.has(ATSPI_STATE_FOCUSED));
  if (name == "AXEnabled") return AXValue(info.has(ATSPI_STATE_ENABLED) || info.has(ATSPI_STATE_SENSITIVE));
  if (name == "AXSelected") return AXValue(info.has(ATSPI_STATE_SELECTED));
  if (info.isWindow()) {
    if (name == "AXMinimized") return AXValue(info.has(ATSPI_STATE_ICONIFIED));
    if (name == "AXMain") return AXValue(info.has(ATSPI_STATE_ACTIVE));
  }
  if (name == "AXPosition" || name == "AXSize" || name == "AXFrame") {
    auto rect = extentsOf(accessible);
    if (!rect) return base::failure(AXError::attributeUnsupported);
    if (name == "AXPosition") return AXValue(rect->origin);
    if (name == "AXSize") return AXValue(rect->size);
    return AXValue(*rect);
  }
  if (name == "AXURL" || name == "AXDocument") {
    auto address = documentAddress(accessible);
    if (!address) return base::failure(AXError::attributeUnsupported);
    if (name == "AXURL") return AXValue(AXURL{*address});
    return AXValue(*address);
  }
  if (name == "AXPlaceholderValue") {
    auto text = info.objectAttributes["placeholder-text"];
    if (text.empty()) return base::failure(AXError::noValue);
    return AXValue(text);
  }
  // Chromium names the class of each of its views and the class and id
  // attributes of each web element in the object attributes "class" and "id".
  if (name == "AXDOMClassList") {
    AXValue::List classes;
    std::istringstream words(info.objectAttributes["class"]);
    for (std::string word; words >> word;) classes.emplace_back(word);
    if (classes.empty()) return base::failure(AXError::noValue);
    return AXValue(std::move(classes));
  }
  if (name == "AXDOMIdentifier") {
    auto text = info.objectAttributes["id"];
    if (text.empty()) return base::failure(AXError::noValue);
    return AXValue(text);
  }
  if (name == "AXLanguage") {
    auto text = info.objectAttributes["language"];
    // Web content states the language of its text in the text attributes
    // (the object locale is only the browser process's own).
    if (text.empty()) text = defaultTextAttribute(accessible, "language");
    if (text.empty()) return base::failure(AXError::noValue);
    return AXValue(text);
  }

  bool textual = std::find(std::begin(kTextAttributes), std::end(kTextAttributes), name) != std::end(kTextAttributes);
  if (textual) {
    // A password field never gives its text away, not even to us.
    if (info.isSecure() && (name == "AXValue" || name == "AXSelectedText")) {
      return base::failure(AXError::attributeUnsupported);
    }
    if (auto text = textOf(accessible, info.has(ATSPI_STATE_EDITABLE))) {
      if (name == "AXValue") return AXValue(text->text);
      if (name == "AXSelectedText") return AXValue(graphemeSlice(text->text, text->selection));
      if (name == "AXSelectedTextRange") return AXValue(text->selection);
      auto count = static_cast<std::int64_t>(base::text::graphemeCount(text->text));
      if (name == "AXNumberOfCharacters") return AXValue(count);
      if (name == "AXVisibleCharacterRange") return AXValue(AXRange{0, count});
      auto caret = base::text::convertOffset(text->text, static_cast<std::size_t>(text->selection.location),
                                             TextUnit::grapheme, TextUnit::utf8Byte);
      return AXValue(static_cast<std::int64_t>(
          std::count(text->text.begin(), text->text.begin() + static_cast<std::ptrdiff_t>(caret.value_or(0)), '\n')));
    }
    if (name != "AXValue") return base::failure(AXError::attributeUnsupported);
  }
  if (name == "AXValue") {
    if (GObjectRef<AtspiValue> value{atspi_accessible_get_value_iface(accessible)}) {
      return AXValue(atspi_value_get_current_value(value.get(), nullptr));
    }
    if (info.has(ATSPI_STATE_CHECKABLE) || info.names.role == "AXCheckBox" || info.names.role == "AXRadioButton") {
      return AXValue(std::int64_t{info.has(ATSPI_STATE_CHECKED) ? 1 : 0});
    }
    if (info.names.role == "AXStaticText" || info.names.role == "AXHeading") {
      auto text = nonEmpty(take(atspi_accessible_get_name(accessible, nullptr)));
      if (text) return AXValue(*text);
      return base::failure(AXError::noValue);
    }
  }
  return base::failure(AXError::attributeUnsupported);
}

}  // namespace

AXResult<AXValue> readAttribute(AtspiCore& core, AtspiAccessible* accessible, std::string_view name,
                                const AccessibleHints& hints) {
  Info info(accessible);
  inspect(accessible, info, hints);
  if (info.defunct) return base::failure(AXError::invalidUIElement);
  return readInspected(core, accessible, info, name);
}

AXResult<std::vector<AXResult<AXValue>>> readAttributes(AtspiCore& core, AtspiAccessible* accessible,
                                                        std::span<const std::string> names,
                                                        const AccessibleHints& hints) {
  Info info(accessible);
  inspect(accessible, info, hints);
  if (info.defunct) return base::failure(AXError::invalidUIElement);
  std::vector<AXResult<AXValue>> values;
  values.reserve(names.size());
  for (const auto& name : names) values.push_back(readInspected(core, accessible, info, name));
  return values;
}

std::vector<std::string> attributeNamesOf(AtspiCore& core, AtspiAccessible* accessible) {
  Info info(accessible);
  inspect(accessible, info);
  if (info.defunct) return {};
  std::vector<std::string> names{"AXRole", "AXRoleDescription", "AXChildren"};
  if (!info.names.subrole.empty()) names.emplace_back("AXSubrole");
  if (info.isApplication()) {
    for (const char* name : {"AXTitle", "AXWindows", "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement",
                             "AXFrontmost"}) {
      names.emplace_back(name);
    }
    return names;
  }
  for (const char* name : {"AXTitle", "AXDescription", "AXParent", "AXFocused", "AXEnabled", "AXSelected"}) {
    names.emplace_back(name);
  }
  if (info.isWindow()) {
    names.emplace_back("AXMinimized");
    names.emplace_back("AXMain");
  } else {
    names.emplace_back("AXWindow");
    names.emplace_back("AXTopLevelUIElement");
  }
  if (GObjectRef<AtspiComponent> component{atspi_accessible_get_component_iface(accessible)}) {
    for (const char* name : {"AXPosition", "AXSize", "AXFrame"}) names.emplace_back(name);
  }
  if (GObjectRef<AtspiText> text{atspi_accessible_get_text_iface(accessible)}) {
    for (const char* name : kTextAttributes) names.emplace_back(name);
  } else if (GObjectRef<AtspiValue> value{atspi_accessible_get_value_iface(accessible)}) {
    names.emplace_back("AXValue");
  }
  for (const auto& [key, attribute] : {std::pair{"id", "AXDOMIdentifier"}, std::pair{"class", "AXDOMClassList"},
                                       std::pair{"language", "AXLanguage"}}) {
    if (!info.objectAttributes[key].empty()) names.emplace_back(attribute);
  }
  if (GObjectRef<AtspiDocument> document{atspi_accessible_get_document_iface(accessible)}) {
    names.emplace_back("AXURL");
    names.emplace_back("AXDocument");
  }
  return names;
}

bool isSettable(AtspiAccessible* accessible, std::string_view name) {
  Info info(accessible);
  inspect(accessible, info);
  if (info.defunct) return false;
  if (name == "AXFocused") return info.has(ATSPI_STATE_FOCUSABLE);
  bool editable = info.has(ATSPI_STATE_EDITABLE);
  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (name == "AXSelectedTextRange") return static_cast<bool>(text);
  if (name == "AXSelectedText") return text && editable;
  if (name == "AXValue") {
    if (GObjectRef<AtspiValue> value{atspi_accessible_get_value_iface(accessible)}) return true;
    return text && editable;
  }
  if (name == "AXMain" || name == "AXFrontmost") return info.isWindow() || info.isApplication();
  return false;
}

AXStatus writeAttribute(AtspiCore& core, AtspiAccessible* accessible, std::string_view name, const AXValue& value) {
  Info info(accessible);
  inspect(accessible, info);
  if (info.defunct) return base::failure(AXError::invalidUIElement);
  auto grabFocus = [](AtspiAccessible* target) -> AXStatus {
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(target));
    if (!component) return base::failure(AXError::attributeUnsupported);
    GError* error = nullptr;
    bool done = atspi_component_grab_focus(component.get(), &error);
    if (error) g_error_free(error);
    if (!done) return base::failure(AXError::cannotComplete);
    return {};
  };

  if (name == "AXFocused" || name == "AXMain" || name == "AXFrontmost") {
    const bool* flag = value.get<bool>();
    if (!flag) return base::failure(AXError::illegalArgument);
    if (!*flag) return base::failure(AXError::cannotComplete);  // focus cannot be taken away, only given
    if (info.isApplication()) {
      AtspiAccessible* window = core.activeWindowOf(accessible);
      if (!window) {
        auto windows = childrenOf(core, accessible, true, true);
        if (windows.empty()) return base::failure(AXError::cannotComplete);
        return windows.front().get<AXElement>()->setAttribute("AXFocused", true);
      }
      auto status = grabFocus(window);
      g_object_unref(window);
      return status;
    }
    return grabFocus(accessible);
  }

  GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (name == "AXSelectedTextRange") {
    const AXRange* range = value.get<AXRange>();
    if (!range || range->location < 0 || range->length < 0) return base::failure(AXError::illegalArgument);
    if (!text) return base::failure(AXError::attributeUnsupported);
    auto offsets = busOffsetsOf(accessible, info.has(ATSPI_STATE_EDITABLE), *range);
    if (!offsets) return base::failure(AXError::cannotComplete);
    const auto [start, end] = *offsets;
    GError* error = nullptr;
    bool done;
    if (start == end) {
      if (atspi_text_get_n_selections(text.get(), nullptr) > 0) atspi_text_remove_selection(text.get(), 0, nullptr);
      done = atspi_text_set_caret_offset(text.get(), start, &error);
    } else if (atspi_text_get_n_selections(text.get(), nullptr) > 0) {
      done = atspi_text_set_selection(text.get(), 0, start, end, &error);
    } else {
      done = atspi_text_add_selection(text.get(), start, end, &error);
    }
    if (error) g_error_free(error);
    if (!done) return base::failure(AXError::cannotComplete);
    return {};
  }

  if (name == "AXValue" || name == "AXSelectedText") {
    if (info.isSecure() && name == "AXSelectedText") return base::failure(AXError::attributeUnsupported);
    if (const std::string* newText = value.get<std::string>()) {
      GObjectRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
      if (!editable || !info.has(ATSPI_STATE_EDITABLE)) return base::failure(AXError::attributeUnsupported);
      GError* error = nullptr;
      bool done;
      if (name == "AXValue") {
        done = atspi_editable_text_set_text_contents(editable.get(), newText->c_str(), &error);
      } else {
        auto state = writableTextOf(accessible, info.has(ATSPI_STATE_EDITABLE));
        if (!state) return base::failure(AXError::cannotComplete);
        long start = charactersAt(state->text, state->selection.location);
        long end = charactersAt(state->text, state->selection.location + state->selection.length);
        done = (start == end || atspi_editable_text_delete_text(editable.get(), start, end, &error)) && !error &&
               atspi_editable_text_insert_text(editable.get(), start, newText->c_str(),
                                               static_cast<gint>(newText->size()), &error);
      }
      if (error) g_error_free(error);
      if (!done) return base::failure(AXError::cannotComplete);
      return {};
    }
    if (auto number = value.number(); number && name == "AXValue") {
      GObjectRef<AtspiValue> numeric(atspi_accessible_get_value_iface(accessible));
      if (!numeric) return base::failure(AXError::attributeUnsupported);
      if (!atspi_value_set_current_value(numeric.get(), *number, nullptr)) {
        return base::failure(AXError::cannotComplete);
      }
      return {};
    }
    return base::failure(AXError::illegalArgument);
  }
  return base::failure(AXError::attributeUnsupported);
}

std::vector<std::string> actionNamesOf(AtspiAccessible* accessible) {
  std::vector<std::string> names;
  GObjectRef<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
  if (!action) return names;
  gint count = atspi_action_get_n_actions(action.get(), nullptr);
  for (gint i = 0; i < count; ++i) {
    const char* ax = axActionOf(take(atspi_action_get_action_name(action.get(), i, nullptr)));
    if (ax && std::find(names.begin(), names.end(), ax) == names.end()) names.emplace_back(ax);
  }
  return names;
}

AXStatus performActionOn(AtspiAccessible* accessible, std::string_view action) {
  if (action == "AXScrollToVisible") return scrollIntoView(accessible);
  GObjectRef<AtspiAction> actions(atspi_accessible_get_action_iface(accessible));
  if (!actions) return base::failure(AXError::actionUnsupported);
  gint count = atspi_action_get_n_actions(actions.get(), nullptr);
  for (gint i = 0; i < count; ++i) {
    const char* ax = axActionOf(take(atspi_action_get_action_name(actions.get(), i, nullptr)));
    if (!ax || action != ax) continue;
    GError* error = nullptr;
    bool done = atspi_action_do_action(actions.get(), i, &error);
    if (error) g_error_free(error);
    if (!done) return base::failure(AXError::cannotComplete);
    return {};
  }
  return base::failure(AXError::actionUnsupported);
}

}  // namespace platform::native
