#include "platform/native/wayland_services.h"

#include "base/text.h"

namespace platform::native {

namespace {

// The application whose window is active, as the accessibility bus tells.
std::optional<RunningApplication> activeApplication(Accessibility& accessibility) {
  auto focused = accessibility.systemWide().attribute("AXFocusedApplication");
  if (!focused.ok()) return std::nullopt;
  const AXElement* application = focused.value().get<AXElement>();
  if (!application) return std::nullopt;
  auto pid = application->pid();
  if (!pid.ok() || pid.value() <= 0) return std::nullopt;
  RunningApplication result{.pid = pid.value()};
  if (auto title = application->attribute("AXTitle"); title.ok()) {
    if (const std::string* name = title.value().get<std::string>()) result.name = *name;
  }
  result.bundleIdentifier = result.name;
  return result;
}

std::optional<std::string> textOf(const AXElement& element, const char* attribute) {
  auto value = element.attribute(attribute);
  if (!value.ok()) return std::nullopt;
  const std::string* text = value.value().get<std::string>();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

WaylandWorkspace::WaylandWorkspace(std::shared_ptr<Workspace> x11, std::shared_ptr<Accessibility> accessibility)
    : x11_(std::move(x11)), accessibility_(std::move(accessibility)) {}

base::Status WaylandWorkspace::openURL(const std::string& url) { return x11_->openURL(url); }

base::Status WaylandWorkspace::openSecretURL(const std::string& url) { return x11_->openSecretURL(url); }

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() const {
  if (auto application = x11_->frontmostApplication()) return application;
  return activeApplication(*accessibility_);
}

std::vector<RunningApplication> WaylandWorkspace::runningApplications() const { return x11_->runningApplications(); }

bool WaylandWorkspace::activate(const RunningApplication& application) {
  if (x11_->activate(application)) return true;
  // No program raises another's Wayland window; the one in front stays.
  const auto front = frontmostApplication();
  return front && front->pid == application.pid;
}

Subscription WaylandWorkspace::observeActivation(std::function<void(const RunningApplication&)> handler) {
  return x11_->observeActivation(std::move(handler));
}

WaylandKeyboard::WaylandKeyboard(std::shared_ptr<SyntheticKeyboard> x11, std::shared_ptr<Workspace> x11Workspace,
                                 std::shared_ptr<Accessibility> accessibility, std::shared_ptr<PortalKeyboard> portal)
    : x11_(std::move(x11)),
      x11Workspace_(std::move(x11Workspace)),
      accessibility_(std::move(accessibility)),
      portal_(std::move(portal)) {}

base::Status WaylandKeyboard::postChord(KeyCombination chord) {
  // Keys posted through the X server reach X11 windows only; a Wayland
  // window hears them through the desktop's portal, once the user agreed.
  if (x11Workspace_->frontmostApplication()) return x11_->postChord(chord);
  if (portal_) return portal_->pressChord(chord);
  return base::failure("keyboard.unsupported", "keys posted by a program reach no Wayland window");
}

base::Status WaylandKeyboard::postChordToProcess(int pid, KeyCombination chord, TypingTarget& target, ChordKey key) {
  return x11_->postChordToProcess(pid, chord, target, key);
}

base::Result<TypedText> WaylandKeyboard::typeTextToProcess(int pid, std::string_view text, TypingTarget& target) {
  return x11_->typeTextToProcess(pid, text, target);
}

base::Status WaylandKeyboard::checkText(std::string_view text) { return x11_->checkText(text); }

base::Status WaylandKeyboard::checkChord(KeyCombination chord) { return x11_->checkChord(chord); }

void WaylandKeyboard::releaseTypingKeys() { x11_->releaseTypingKeys(); }

void WaylandKeyboard::shutdown() { x11_->shutdown(); }

base::Status WaylandKeyboard::insertTextAtFocus(std::string_view text) {
  auto focused = accessibility_->systemWide().attribute("AXFocusedUIElement");
  const AXElement* field = focused.ok() ? focused.value().get<AXElement>() : nullptr;
  if (!field) return base::failure("keyboard.noFocus", "no element has the focus");
  const auto before = textOf(*field, "AXValue");
  auto range = field->attribute("AXSelectedTextRange");
  const AXRange* selection = range.ok() ? range.value().get<AXRange>() : nullptr;
  if (!before || !selection) return base::failure("keyboard.notText", "the focused element holds no text");
  // The text the field must hold afterwards: the selection (in grapheme
  // clusters) replaced by the inserted text.
  using base::text::TextUnit;
  const auto start = base::text::convertOffset(*before, static_cast<std::size_t>(selection->location),
                                               TextUnit::grapheme, TextUnit::utf8Byte);
  const auto end = base::text::convertOffset(*before, static_cast<std::size_t>(selection->location + selection->length),
                                             TextUnit::grapheme, TextUnit::utf8Byte);
  if (!start || !end || *end < *start) return base::failure("keyboard.notText", "the caret is outside the text");
  const std::string expected = before->substr(0, *start) + std::string(text) + before->substr(*end);
  if (auto written = field->setAttribute("AXSelectedText", AXValue(std::string(text))); !written.ok()) {
    return base::failure("keyboard.refused", "the focused element does not take text");
  }
  const auto after = textOf(*field, "AXValue");
  if (!after || !base::text::sameAsShown(expected, *after)) {
    return base::failure("keyboard.unconfirmed", "the focused element does not show the inserted text");
  }
  return {};
}

base::Result<std::unique_ptr<HotKeyRegistration>> CommandHotKeys::registerHotKey(KeyCombination /*combination*/) {
  return base::failure("hotKeys.desktopBinds",
                       "this desktop lets no program take keys; bind the command " + command_ +
                           " to the shortcut in the desktop's keyboard settings");
}

base::Result<Subscription> ShortcutKeyMonitor::observeKeyDown(std::function<void(const KeyEvent&)> /*handler*/) {
  auto registered = shortcuts_->registerHotKey({keycode::escape, 0});
  if (!registered.ok()) return base::failure(registered.error());
  std::shared_ptr<HotKeyRegistration> registration = std::move(registered.value());
  return Subscription([registration]() mutable { registration.reset(); });
}

}  // namespace platform::native
