// A web page's DOM id, classes and language as real Chromium gives them over
// AT-SPI: the backend maps its object attributes ("id", "class") and the
// element's language onto AXDOMIdentifier, AXDOMClassList and AXLanguage.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "platform/native/atspi_accessibility.h"
#include "testing/desktop_session.h"
#include "testing/chromium_browser.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = R"(<!doctype html>
<html lang="de-DE"><head><title>Besprechung</title></head>
<body><div id="call-controls" class="controls  vdi-occlusion" role="group" aria-label="Steuerung" aria-description="Anrufsteuerung">
  <button id="hangup-button" class="ui-button  danger" aria-label="Verlassen">Verlassen</button>
</div>
<main id="stage"><div id="caption"><span>Ada Lovelace</span></div></main>
<aside id="people">Teilnehmer</aside><nav id="menu">Men&uuml;</nav></body></html>)";

std::optional<std::string> text(const AXElement& element, std::string_view name) {
  auto value = element.attribute(name);
  if (!value.ok()) return std::nullopt;
  const auto* found = value->get<std::string>();
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

// Breadth-first, up to `limit` elements, the first that `matches`.
std::optional<AXElement> find(const AXElement& root, const std::function<bool(const AXElement&)>& matches,
                              std::size_t limit = 4000) {
  std::deque<AXElement> queue{root};
  for (std::size_t seen = 0; !queue.empty() && seen < limit; ++seen) {
    AXElement element = queue.front();
    queue.pop_front();
    if (matches(element)) return element;
    if (auto children = element.attribute("AXChildren"); children.ok()) {
      for (const auto& child : children->elements()) queue.push_back(child);
    }
  }
  return std::nullopt;
}

TEST(AtspiChromium, DomIdentifierClassesAndLanguageOfAPage) {
  qmtest::DesktopSession session({.accessibility = true});
  qmtest::TempDir scratch;
  const auto page = scratch.write("call.html", kPage);
  qmtest::ChromiumBrowser chromium(session, {.userDataDir = scratch / "profile", .url = "file://" + page.string()});

  AtspiAccessibility ax({});
  std::optional<AXElement> button;
  const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
  while (!button && std::chrono::steady_clock::now() < deadline) {
    button = find(ax.application(chromium.pid()),
                  [](const AXElement& e) { return text(e, "AXDOMIdentifier") == "hangup-button"; });
    if (!button) std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(button) << "Chromium showed no element with the DOM id hangup-button";
  EXPECT_EQ(text(*button, "AXRole"), "AXButton");
  // Its aria-label is its name and, having no description of its own, its
  // description; the group's description stays its own.
  EXPECT_EQ(text(*button, "AXTitle"), "Verlassen");
  EXPECT_EQ(text(*button, "AXDescription"), "Verlassen");

  auto classes = button->attribute("AXDOMClassList");
  ASSERT_TRUE(classes.ok());
  const auto* list = classes->get<AXValue::List>();
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& item : *list) names.push_back(item.get<std::string>() ? *item.get<std::string>() : "?");
  EXPECT_EQ(names, (std::vector<std::string>{"ui-button", "danger"}));

  auto names_ = button->attributeNames();
  ASSERT_TRUE(names_.ok());
  EXPECT_NE(std::find(names_->begin(), names_->end(), "AXDOMIdentifier"), names_->end());

  auto document = find(ax.application(chromium.pid()), [](const AXElement& e) {
    return text(e, "AXRole") == "AXWebArea" && text(e, "AXTitle") == "Besprechung";
  });
  ASSERT_TRUE(document);
  EXPECT_EQ(text(*document, "AXLanguage"), "de-DE");
  auto controls = find(ax.application(chromium.pid()),
                       [](const AXElement& e) { return text(e, "AXDOMIdentifier") == "call-controls"; });
  ASSERT_TRUE(controls);
  EXPECT_EQ(text(*controls, "AXDescription"), "Anrufsteuerung");
  // An element without an id has none.
  EXPECT_FALSE(text(*document, "AXDOMIdentifier"));

  // Landmarks by their kind; a page's text as static text leaves whose value
  // is the text.
  const std::pair<const char*, const char*> landmarks[] = {
      {"stage", "AXLandmarkMain"}, {"people", "AXLandmarkComplementary"}, {"menu", "AXLandmarkNavigation"}};
  for (const auto& [id, subrole] : landmarks) {
    auto landmark = find(ax.application(chromium.pid()),
                         [id = std::string(id)](const AXElement& e) { return text(e, "AXDOMIdentifier") == id; });
    ASSERT_TRUE(landmark) << id;
    EXPECT_EQ(text(*landmark, "AXSubrole"), subrole) << id;
  }
  auto caption = find(ax.application(chromium.pid()),
                      [](const AXElement& e) { return text(e, "AXDOMIdentifier") == "caption"; });
  ASSERT_TRUE(caption);
  auto leaf = find(*caption, [](const AXElement& e) { return text(e, "AXRole") == "AXStaticText"; });
  ASSERT_TRUE(leaf);
  EXPECT_EQ(text(*leaf, "AXValue"), "Ada Lovelace");
}

// Switches the session bus's accessibility flag as a desktop's settings do.
void setAccessibilityFlag(bool on) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  EXPECT_TRUE(reply);
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

// A browser started while the bus's accessibility flag is off, without
// forced renderer accessibility: asking for the application's enhanced
// interface switches the flag on, and the page's elements are there.
// (Chromium also answers a client that walks its tree on its own, so the
// page may show before the switch too.)
TEST(AtspiChromium, TheEnhancedInterfaceSwitchesAccessibilityOnAndThePageShows) {
  qmtest::DesktopSession session({.accessibility = true});
  setAccessibilityFlag(false);
  ASSERT_FALSE(accessibilityEnabled());
  qmtest::TempDir scratch;
  const auto page = scratch.write("call.html", kPage);
  qmtest::ChromiumBrowser chromium(session, {.userDataDir = scratch / "profile",
                                             .url = "file://" + page.string(),
                                             .forceRendererAccessibility = false});
  AtspiAccessibility ax({});
  auto hangup = [&] {
    return find(ax.application(chromium.pid()),
                [](const AXElement& e) { return text(e, "AXDOMIdentifier") == "hangup-button"; })
        .has_value();
  };
  EXPECT_TRUE(ax.application(chromium.pid()).setAttribute("AXEnhancedUserInterface", true).ok());
  EXPECT_TRUE(accessibilityEnabled());
  EXPECT_TRUE(qmtest::waitUntil(40s, hangup)) << "the page did not show once accessibility was on";
  EXPECT_FALSE(ax.application(chromium.pid()).setAttribute("AXEnhancedUserInterface", false).ok());
}

// Rich inputs as rich-text editors write them: lines in <p> or <div> blocks,
// a line break inside a block, spaces the page shows as U+00A0. Each input's
// value is its text as the user sees it, its caret where the page put it.
constexpr const char* kRichInputsPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Editors</title></head><body>
<div id="paragraphs" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Message"><p>hello&nbsp; world&nbsp;</p><p>second line</p></div>
<div id="divisions" contenteditable="true" aria-label="Notes"><div>alpha <a href="#x">beta</a></div><div>gamma<br>delta</div>epsilon</div>
<script>
function caretIn(id, block, offset) {
  const input = document.getElementById(id);
  input.focus();
  const text = input.children[block].firstChild;
  getSelection().collapse(text, offset);
}
caretIn("divisions", 1, 2);
caretIn("paragraphs", 1, 3);
</script></body></html>)";

TEST(AtspiChromium, ARichInputsValueIsItsTextAsShownWithItsCaretInside) {
  qmtest::DesktopSession session({.accessibility = true});
  qmtest::TempDir scratch;
  const auto page = scratch.write("editors.html", kRichInputsPage);
  qmtest::ChromiumBrowser chromium(session, {.userDataDir = scratch / "profile", .url = "file://" + page.string()});
  AtspiAccessibility ax({});
  struct Input {
    const char* id;
    std::string value;
  };
  const Input inputs[] = {
      {"paragraphs", "hello\u00a0 world\u00a0\nsecond line"},
      {"divisions", "alpha beta\ngamma\ndelta\nepsilon"},
  };
  for (const auto& input : inputs) {
    std::optional<AXElement> element;
    EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      element = find(ax.application(chromium.pid()),
                     [&](const AXElement& e) { return text(e, "AXDOMIdentifier") == input.id; });
      return element && text(*element, "AXValue") == input.value;
    })) << input.id << ": " << (element ? text(*element, "AXValue").value_or("(none)") : "(not found)");
  }

  // The caret in "sec|ond line": in the shown text's graphemes, on its
  // second line; no U+FFFC is left in what is selected around it.
  auto paragraphs = find(ax.application(chromium.pid()),
                         [](const AXElement& e) { return text(e, "AXDOMIdentifier") == "paragraphs"; });
  ASSERT_TRUE(paragraphs);
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    auto range = paragraphs->attribute("AXSelectedTextRange");
    const auto* caret = range.ok() ? range->get<AXRange>() : nullptr;
    return caret && *caret == AXRange{17, 0};
  })) << "the caret is not after \"sec\"";
  auto count = paragraphs->attribute("AXNumberOfCharacters");
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count->number(), 25);
  auto line = paragraphs->attribute("AXInsertionPointLineNumber");
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line->number(), 1);
  // A selection is set where the bus's offsets are known: the whole text
  // (select-all), not a part of it.
  EXPECT_FALSE(paragraphs->setAttribute("AXSelectedTextRange", AXRange{0, 3}).ok());
  ASSERT_TRUE(paragraphs->setAttribute("AXSelectedTextRange", AXRange{0, 25}).ok());
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return text(*paragraphs, "AXSelectedText") == "hello\u00a0 world\u00a0\nsecond line";
  })) << text(*paragraphs, "AXSelectedText").value_or("(none)");
}

}  // namespace
}  // namespace platform::native
