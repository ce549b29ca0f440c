#include "platform/native/portal_shortcut_hot_keys.h"

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "portal_request.h"

namespace platform::native {

namespace {

constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
using portal::kCallTimeout;

base::Error hotKeyError(const std::string& message) { return base::Error{"hotKeys.portal", message}; }

portal::Speaker globalShortcutsSpeaker() {
  return {.interface = kGlobalShortcuts,
          .service = "The desktop's shortcut service",
          .error = hotKeyError,
          .refusal = "the desktop's shortcut dialog was declined",
          .unanswered = " (nobody answered the desktop's shortcut dialog)"};
}

// A handle in the results, sent as an object path or (by older portals) as
// a string.
std::string handleIn(GVariant* results, const char* key) {
  portal::Variant value(g_variant_lookup_value(results, key, nullptr));
  if (value && (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH) ||
                g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING))) {
    return g_variant_get_string(value.get(), nullptr);
  }
  return {};
}

// Whether the shortcuts a(sa{sv}) of BindShortcuts' results hold `id`.
bool boundIn(GVariant* results, const std::string& id) {
  portal::Variant shortcuts(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  if (!shortcuts) return false;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts.get());
  const gchar* each = nullptr;
  GVariant* properties = nullptr;
  bool found = false;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &each, &properties)) {
    found = found || id == each;
    g_variant_unref(properties);
  }
  return found;
}

}  // namespace

// The connection, the event thread and the open sessions; shared with the
// registrations, which may outlive the PortalShortcutHotKeys.
struct PortalShortcutHotKeys::Portal {
  struct Session {
    std::string shortcutId;
    std::shared_ptr<HotKeyHandlers> handlers;
  };

  Options options;
  // One call to the portal at a time (Requests is not thread-safe); taken
  // before `mutex`.
  std::mutex calls;
  std::mutex mutex;  // guards all below; not held while a handler runs
  std::optional<bool> present;
  portal::Connection bus;
  std::unique_ptr<portal::Requests> requests;
  std::map<std::string, Session> sessions;  // by session handle
  // The event thread: the portal's signals arrive on its context.
  GMainContext* events = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  guint activated = 0;
  guint deactivated = 0;

  explicit Portal(Options given) : options(std::move(given)) {}

  ~Portal() {
    if (bus) {
      g_dbus_connection_signal_unsubscribe(bus.get(), activated);
      g_dbus_connection_signal_unsubscribe(bus.get(), deactivated);
    }
    if (loop) {
      // Through the loop itself: a quit before it runs would be lost.
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer running) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(running));
            return G_SOURCE_REMOVE;
          },
          loop, nullptr);
      g_source_attach(quit, events);
      g_source_unref(quit);
      thread.join();
      g_main_loop_unref(loop);
      g_main_context_unref(events);
    }
    requests.reset();
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  // Connects and asks the portal once; the answer stays. Under `mutex`.
  bool connectLocked() {
    if (present) return *present;
    const auto speaker = globalShortcutsSpeaker();
    auto connected = portal::connectBus(options.busAddress, speaker);
    if (!connected) {
      present = false;
      return false;
    }
    bus = std::move(*connected);
    present = portal::property(bus.get(), kGlobalShortcuts, "version") != nullptr;
    if (!*present) {
      g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
      bus.reset();
      return false;
    }
    requests = std::make_unique<portal::Requests>(bus.get(), speaker);
    events = g_main_context_new();
    loop = g_main_loop_new(events, FALSE);
    // Signals are delivered on the context that is the thread's default
    // when subscribing. Only the portal itself may send them.
    g_main_context_push_thread_default(events);
    activated = g_dbus_connection_signal_subscribe(bus.get(), portal::kService, kGlobalShortcuts, "Activated",
                                                   portal::kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this,
                                                   nullptr);
    deactivated = g_dbus_connection_signal_subscribe(bus.get(), portal::kService, kGlobalShortcuts, "Deactivated",
                                                     portal::kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal,
                                                     this, nullptr);
    g_main_context_pop_thread_default(events);
    thread = std::thread([context = events, loop = loop] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
    return true;
  }

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                       GVariant* parameters, gpointer data) {
    auto* self = static_cast<Portal*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* shortcut = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &shortcut, nullptr, nullptr);
    std::shared_ptr<HotKeyHandlers> handlers;
    {
      std::lock_guard lock(self->mutex);
      auto found = self->sessions.find(session);
      if (found == self->sessions.end() || found->second.shortcutId != shortcut) return;
      handlers = found->second.handlers;
    }
    if (std::string_view(name) == "Activated") {
      handlers->keyDown();
    } else {
      handlers->keyUp();
    }
  }

  base::Result<std::unique_ptr<HotKeyRegistration>> bind(const KeyCombination& combination,
                                                         const std::shared_ptr<Portal>& self) {
    std::lock_guard serial(calls);
    std::unique_lock lock(mutex);
    GVariantBuilder settings;
    g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&settings, "{sv}", "session_handle_token", g_variant_new_string(requests->token().c_str()));
    auto created = requests->call("CreateSession", nullptr, &settings, kCallTimeout);
    if (!created) return base::failure(created.error());
    const std::string session = handleIn(created->get(), "session_handle");
    if (!g_variant_is_object_path(session.c_str())) {
      return base::failure(hotKeyError("The desktop's shortcut service made no session"));
    }
    GVariantDict properties;
    g_variant_dict_init(&properties, nullptr);
    g_variant_dict_insert(&properties, "description", "s", options.description.c_str());
    const std::string preferred = trigger(combination);
    if (!preferred.empty()) g_variant_dict_insert(&properties, "preferred_trigger", "s", preferred.c_str());
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", options.shortcutId.c_str(), g_variant_dict_end(&properties));
    g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
    // Seen before the answer comes: an Activated right after it is not lost.
    sessions[session] = Session{options.shortcutId, std::make_shared<HotKeyHandlers>()};
    auto handlers = sessions[session].handlers;
    lock.unlock();
    // The desktop may ask the user here; its signals keep coming meanwhile.
    bool refused = false;
    auto bound = requests->callWith(
        "BindShortcuts",
        {g_variant_new_object_path(session.c_str()), g_variant_builder_end(&shortcuts), g_variant_new_string("")},
        &settings, options.choiceTimeout, true, &refused);
    std::string failure;
    if (!bound) {
      failure = bound.error().message;
    } else if (!boundIn(bound->get(), options.shortcutId)) {
      failure = "the desktop bound no shortcut";
    }
    if (!failure.empty()) {
      lock.lock();
      sessions.erase(session);
      portal::closeSession(bus.get(), session);
      return base::failure(base::Error{refused ? "hotKeys.refused" : "hotKeys.portal", failure});
    }
    std::weak_ptr<Portal> weak = self;
    return std::make_unique<HotKeyRegistration>(combination, handlers, [weak, session] {
      auto portal = weak.lock();
      if (!portal) return;
      std::lock_guard lock(portal->mutex);
      portal->sessions.erase(session);
      portal::closeSession(portal->bus.get(), session);
    });
  }
};

PortalShortcutHotKeys::PortalShortcutHotKeys(Options options)
    : portal_(std::make_shared<Portal>(std::move(options))) {}

PortalShortcutHotKeys::~PortalShortcutHotKeys() = default;

bool PortalShortcutHotKeys::available() {
  std::lock_guard lock(portal_->mutex);
  return portal_->connectLocked();
}

base::Result<std::unique_ptr<HotKeyRegistration>> PortalShortcutHotKeys::registerHotKey(KeyCombination combination) {
  combination.modifiers &= modifier::all;
  if (!available()) {
    if (portal_->options.fallback) return portal_->options.fallback->registerHotKey(combination);
    return base::failure("hotKeys.unavailable", "the desktop offers no global shortcuts");
  }
  if (trigger(combination).empty()) {
    return base::failure("hotKeys.unknownKey", "the key has no counterpart on this desktop");
  }
  return portal_->bind(combination, portal_);
}

std::string PortalShortcutHotKeys::commandToBind() const {
  std::lock_guard lock(portal_->mutex);
  if (portal_->connectLocked() || !portal_->options.fallback) return {};
  return portal_->options.fallback->commandToBind();
}

std::string PortalShortcutHotKeys::trigger(const KeyCombination& combination) {
  const KeyInfo* key = findKey(combination.keyCode);
  if (!key || key->x11KeysymName.empty()) return {};
  std::string text;
  if (combination.modifiers & modifier::control) text += "CTRL+";
  if (combination.modifiers & modifier::option) text += "ALT+";
  if (combination.modifiers & modifier::shift) text += "SHIFT+";
  if (combination.modifiers & modifier::command) text += "LOGO+";
  return text + std::string(key->x11KeysymName);
}

}  // namespace platform::native
