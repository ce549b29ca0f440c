#pragma once
// PortalStandIn: a stand-in of the desktop's portal
// (org.freedesktop.portal.Desktop) on a test's private session bus, with
// the ScreenCast interface and, when asked, the RemoteDesktop and
// GlobalShortcuts ones. It answers every request at once, as a user who
// shares (or refuses), records each call, presses a bound global
// shortcut and ends a screen-cast session (as the user or the desktop
// would) when the test says so. Runs on a thread of its own; not
// copyable.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

inline constexpr const char* kPortalIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="h" direction="out"/></method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListShortcuts"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// org.freedesktop.portal.Desktop with the ScreenCast, RemoteDesktop and
// GlobalShortcuts interfaces (or without them), answering every request at
// once (or, when asked, leaving the screen-cast question open); the user
// shares (or refuses). Each call is recorded as one line: the method and
// the options that matter.
class PortalStandIn {
 public:
  struct Options {
    bool screenCast = true;
    guint32 sourceTypes = 3;
    // The version of each interface served.
    guint32 version = 4;
    bool userShares = true;
    // False: the ScreenCast Start's dialog stays open (nobody answers).
    bool userAnswers = true;
    bool remoteDesktop = false;
    // Global shortcuts: the user binds each shortcut asked for (or, without
    // userShares, declines the desktop's dialog).
    bool globalShortcuts = false;
    // The screen cast's PipeWire: the socket OpenPipeWireRemote connects to
    // and the node each stream names. No socket: a connection whose far end
    // is closed.
    std::string pipeWireSocket;
    guint32 node = 42;
  };

  PortalStandIn(const std::string& address, Options options) : options_(options) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::atomic<int> ready{0};
    thread_ = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      bus_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (!bus_) {
        if (error) g_error_free(error);
        ready = -1;
        return;
      }
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPortalIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable{&PortalStandIn::onCall, &PortalStandIn::onGet,
                                               nullptr, {}};
      if (options_.screenCast) {
        g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
      }
      if (options_.remoteDesktop) {
        g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[2], &vtable,
                                          this, nullptr, nullptr);
      }
      if (options_.globalShortcuts) {
        g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[3], &vtable,
                                          this, nullptr, nullptr);
      }
      sessionInterface_ = g_dbus_interface_info_ref(node->interfaces[1]);
      g_dbus_node_info_unref(node);
      GVariant* owned = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          nullptr);
      if (owned) g_variant_unref(owned);
      ready = owned ? 1 : -1;
      g_main_loop_run(loop_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    while (ready == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ready < 0) {
      stop();
      throw std::runtime_error("the portal stand-in cannot start");
    }
  }
  ~PortalStandIn() { stop(); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The user or the desktop ends the last screen-cast session: its Closed
  // signal, sent to the session's client alone.
  void closeScreenCast() {
    const auto [client, session] = lockedPair(screenCastClient_, screenCastSession_);
    emitTo(client, session, "org.freedesktop.portal.Session", "Closed", g_variant_new("(a{sv})", nullptr));
  }

  // The user presses (`down`) or releases the keys of the bound shortcut
  // `id` of the last global-shortcuts session: the portal's Activated or
  // Deactivated signal, sent to the session's client alone.
  void pressShortcut(const std::string& id, bool down) {
    const auto [client, session] = lockedPair(shortcutsClient_, shortcutsSession_);
    emitTo(client, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
           down ? "Activated" : "Deactivated",
           g_variant_new("(osta{sv})", session.c_str(), id.c_str(), guint64(++pressed_ * 1000), nullptr));
  }

 private:
  // A session's client and handle, as they stand.
  std::pair<std::string, std::string> lockedPair(const std::string& client, const std::string& session) const {
    std::lock_guard lock(mutex_);
    return {client, session};
  }

  // `signal` sent to `client` alone, out on the bus before this returns.
  void emitTo(const std::string& client, const std::string& path, const char* interface, const char* signal,
              GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, client.c_str(), path.c_str(), interface, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  void stop() {
    if (!thread_.joinable()) return;
    g_main_context_invoke(
        context_, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    if (sessionInterface_) g_dbus_interface_info_unref(sessionInterface_);
  }

  void record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }

  static std::string option(GVariant* options, const char* name) {
    GVariant* value = g_variant_lookup_value(options, name, nullptr);
    if (!value) return std::string(name) + "=none";
    gchar* text = g_variant_print(value, FALSE);
    std::string result = std::string(name) + "=" + text;
    g_free(text);
    g_variant_unref(value);
    return result;
  }

  static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<PortalStandIn*>(data);
    const std::string name = method;
    GVariantDict results;
    g_variant_dict_init(&results, nullptr);
    if (std::string(interface) == "org.freedesktop.portal.Session") {
      self->record("Close");
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const bool shortcuts = std::string(interface) == "org.freedesktop.portal.GlobalShortcuts";
    if (name == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      self->record("CreateSession");
      const std::string session = "/org/freedesktop/portal/desktop/session/s" + std::to_string(++self->sessions_);
      static const GDBusInterfaceVTable sessionTable{&PortalStandIn::onCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(self->bus_, session.c_str(), self->sessionInterface_, &sessionTable, self,
                                        nullptr, nullptr);
      if (shortcuts) {
        // This interface documents the handle as an object path.
        g_variant_dict_insert(&results, "session_handle", "o", session.c_str());
        std::lock_guard lock(self->mutex_);
        self->shortcutsClient_ = sender;
        self->shortcutsSession_ = session;
      } else {
        g_variant_dict_insert(&results, "session_handle", "s", session.c_str());
        std::lock_guard lock(self->mutex_);
        self->screenCastClient_ = sender;
        self->screenCastSession_ = session;
      }
      self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      g_variant_unref(options);
    } else if (name == "BindShortcuts") {
      GVariant* wanted = g_variant_get_child_value(parameters, 1);
      const gchar* parent = nullptr;
      g_variant_get_child(parameters, 2, "&s", &parent);
      GVariant* options = g_variant_get_child_value(parameters, 3);
      // As the desktop's dialog shows them: each one bound to its preferred
      // trigger.
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      std::string line = "BindShortcuts";
      GVariantIter iter;
      g_variant_iter_init(&iter, wanted);
      const gchar* id = nullptr;
      GVariant* properties = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        line += std::string(" ") + id + " " + option(properties, "description") + " " +
                option(properties, "preferred_trigger");
        GVariantDict shown;
        g_variant_dict_init(&shown, nullptr);
        const gchar* description = "";
        g_variant_lookup(properties, "description", "&s", &description);
        g_variant_dict_insert(&shown, "description", "s", description);
        const gchar* trigger = "";
        g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
        g_variant_dict_insert(&shown, "trigger_description", "s", trigger);
        g_variant_builder_add(&bound, "(s@a{sv})", id, g_variant_dict_end(&shown));
        g_variant_unref(properties);
      }
      self->record(line + " parent_window='" + parent + "'");
      if (self->options_.userShares) {
        g_variant_dict_insert_value(&results, "shortcuts", g_variant_builder_end(&bound));
        self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      } else {
        g_variant_builder_clear(&bound);
        self->answer(invocation, sender, options, 1, g_variant_dict_end(&results));
      }
      g_variant_unref(options);
      g_variant_unref(wanted);
    } else if (name == "SelectDevices") {
      GVariant* options = g_variant_get_child_value(parameters, 1);
      self->record("SelectDevices " + option(options, "types") + " " + option(options, "persist_mode") + " " +
                   option(options, "restore_token"));
      self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      g_variant_unref(options);
    } else if (name == "NotifyKeyboardKeysym") {
      gint32 keysym = 0;
      guint32 pressed = 0;
      g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &keysym, &pressed);
      char line[64];
      std::snprintf(line, sizeof line, "key 0x%x %s", static_cast<unsigned>(keysym), pressed ? "down" : "up");
      self->record(line);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Start" && std::string(interface) == "org.freedesktop.portal.RemoteDesktop") {
      GVariant* options = g_variant_get_child_value(parameters, 2);
      self->record("Start");
      if (self->options_.userShares) {
        g_variant_dict_insert(&results, "devices", "u", 1u);
        if (self->options_.version >= 2) g_variant_dict_insert(&results, "restore_token", "s", "token-1");
        self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      } else {
        self->answer(invocation, sender, options, 1, g_variant_dict_end(&results));
      }
      g_variant_unref(options);
    } else if (name == "SelectSources") {
      GVariant* options = g_variant_get_child_value(parameters, 1);
      self->record("SelectSources " + option(options, "types") + " " + option(options, "multiple") + " " +
                   option(options, "persist_mode") + " " + option(options, "restore_token"));
      self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      g_variant_unref(options);
    } else if (name == "Start") {
      GVariant* options = g_variant_get_child_value(parameters, 2);
      self->record("Start");
      if (!self->options_.userAnswers) {
        self->unanswered(invocation, sender, options);
      } else if (self->options_.userShares) {
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        GVariantDict properties;
        g_variant_dict_init(&properties, nullptr);
        g_variant_dict_insert(&properties, "source_type", "u", 2u);
        g_variant_dict_insert(&properties, "size", "(ii)", 800, 600);
        g_variant_builder_add(&streams, "(u@a{sv})", self->options_.node, g_variant_dict_end(&properties));
        g_variant_dict_insert_value(&results, "streams", g_variant_builder_end(&streams));
        // A new single-use token for each session.
        const std::string token = "token-" + std::to_string(++self->tokens_);
        if (self->options_.version >= 4) g_variant_dict_insert(&results, "restore_token", "s", token.c_str());
        self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      } else {
        self->answer(invocation, sender, options, 1, g_variant_dict_end(&results));
      }
      g_variant_unref(options);
    } else if (name == "OpenPipeWireRemote") {
      self->record("OpenPipeWireRemote");
      GUnixFDList* fds = g_unix_fd_list_new();
      const int remote = self->pipeWireRemote();
      const int index = g_unix_fd_list_append(fds, remote, nullptr);
      ::close(remote);
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
      g_object_unref(fds);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // A connection to the PipeWire socket, or (none) one whose far end is
  // closed.
  int pipeWireRemote() const {
    if (options_.pipeWireSocket.empty()) {
      int pair[2] = {-1, -1};
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
      ::close(pair[1]);
      return pair[0];
    }
    const int remote = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    options_.pipeWireSocket.copy(address.sun_path, sizeof address.sun_path - 1);
    (void)::connect(remote, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return remote;
  }

  static std::string requestPath(const gchar* sender, GVariant* options) {
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string name = sender + 1;
    for (char& c : name) {
      if (c == '.') c = '_';
    }
    return "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
  }

  // Returns the Request's path and leaves it open.
  void unanswered(GDBusMethodInvocation* invocation, const gchar* sender, GVariant* options) {
    const std::string path = requestPath(sender, options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  }

  // Returns the Request's path, then answers it.
  void answer(GDBusMethodInvocation* invocation, const gchar* sender, GVariant* options, guint32 code,
              GVariant* results) {
    const std::string path = requestPath(sender, options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    g_dbus_connection_emit_signal(bus_, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                         gpointer data) {
    auto* self = static_cast<PortalStandIn*>(data);
    if (std::string(property) == "version") return g_variant_new_uint32(self->options_.version);
    // A keyboard and a pointer.
    if (std::string(property) == "AvailableDeviceTypes") return g_variant_new_uint32(3);
    return g_variant_new_uint32(self->options_.sourceTypes);
  }

  const Options options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusInterfaceInfo* sessionInterface_ = nullptr;
  std::thread thread_;
  int sessions_ = 0;
  int tokens_ = 0;
  std::atomic<int> pressed_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  // The client and the session of the last global-shortcuts session.
  std::string shortcutsClient_;
  std::string shortcutsSession_;
  // Likewise of the last screen-cast session.
  std::string screenCastClient_;
  std::string screenCastSession_;
};

}  // namespace qmtest
