#include "x11_keyboard_layouts.h"

#include "xlib.h"
#include <X11/Xatom.h>

#include <vector>

#include "xkb_layout_locales.h"

namespace platform::native {

namespace {

constexpr const char* kRulesNames = "_XKB_RULES_NAMES";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The property's fields, each ended by a NUL: rules, model, layouts,
// variants, options. Layouts and variants are comma-separated, one per group.
std::optional<std::vector<std::string>> rulesNames(Display* display) {
  const Atom atom = XInternAtom(display, kRulesNames, True);
  if (atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4096, False, XA_STRING, &type, &format,
                         &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> fields;
  if (data && type == XA_STRING && format == 8) {
    fields = split(std::string(reinterpret_cast<const char*>(data), count), '\0');
  }
  if (data) XFree(data);
  return fields;
}

std::optional<KeyboardLayout> readLayout(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  const auto fields = rulesNames(display);
  if (!fields || fields->size() < 4) return std::nullopt;
  const auto layouts = split((*fields)[2], ',');
  const auto variants = split((*fields)[3], ',');
  const std::size_t group = state.group < layouts.size() ? state.group : 0;
  const std::string& layout = layouts[group];
  const std::string variant = group < variants.size() ? variants[group] : std::string();
  if (layout.empty()) return std::nullopt;
  return KeyboardLayout{variant.empty() ? layout : layout + "(" + variant + ")", localeForLayout(layout, variant)};
}

struct Observer {
  std::function<void()> handler;
  int xkbEvent = 0;
  Atom rulesNames = None;
  std::optional<KeyboardLayout> last;

  void onEvent(Display* display, XEvent& event) {
    bool relevant = false;
    if (event.type == xkbEvent) {
      const int kind = reinterpret_cast<XkbAnyEvent&>(event).xkb_type;
      relevant = kind == XkbStateNotify || kind == XkbNewKeyboardNotify || kind == XkbNamesNotify;
    } else if (event.type == PropertyNotify) {
      relevant = event.xproperty.atom == rulesNames;
    }
    if (!relevant) return;
    auto now = readLayout(display);
    if (now == last) return;
    last = std::move(now);
    handler();
  }
};

}  // namespace

X11KeyboardLayouts::X11KeyboardLayouts(std::shared_ptr<X11KeyEvents> events) : events_(std::move(events)) {}

std::optional<KeyboardLayout> X11KeyboardLayouts::current() {
  std::optional<KeyboardLayout> layout;
  (void)events_->run([&](Display* display) -> base::Status {
    layout = readLayout(display);
    return {};
  });
  return layout;
}

base::Result<Subscription> X11KeyboardLayouts::observeChanges(std::function<void()> handler) {
  auto observer = std::make_shared<Observer>();
  observer->handler = std::move(handler);
  auto status = events_->run([&](Display* display) -> base::Status {
    int opcode = 0, error = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &observer->xkbEvent, &error, &major, &minor)) {
      return base::failure("keyboardLayouts.unsupported", "The X server does not offer the keyboard extension (XKB)");
    }
    // Group switches, a new keymap, and new layout names.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    const unsigned long keymaps = XkbNewKeyboardNotifyMask | XkbNamesNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymaps, keymaps);
    // The configured layouts, as setxkbmap and desktops write them.
    observer->rulesNames = XInternAtom(display, kRulesNames, False);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XSelectInput(display, root, attributes.your_event_mask | PropertyChangeMask);
    XFlush(display);
    observer->last = readLayout(display);
    return {};
  });
  if (!status) return base::failure(status.error());
  std::uint64_t id = events_->addHandler(
      [observer](Display* display, XEvent& event) { observer->onEvent(display, event); });
  // The selections stay after the last observer: they cost one ignored
  // event per layout change.
  return Subscription([events = std::weak_ptr<X11KeyEvents>(events_), id] {
    if (auto live = events.lock()) live->removeHandler(id);
  });
}

}  // namespace platform::native
