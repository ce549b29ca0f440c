// The Wayland screen capture's conversation with the desktop's screen-cast
// portal, against a stand-in of the portal on a private session bus: which
// sources it asks for, that the user's choice is remembered through the
// restore token where the portal can, a refusal, and a desktop without the
// portal's ScreenCast interface.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/native/wayland_screen_capture.h"
#include "testing/desktop_session.h"

namespace {

using platform::ScreenCaptureConfiguration;
using platform::ScreenCaptureFilter;

constexpr const char* kIntrospection = R"(<node>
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
</node>)";

// org.freedesktop.portal.Desktop with the ScreenCast interface (or without
// it), answering every request at once; the user shares (or refuses). Each
// call is recorded as one line: the method and the options that matter.
class ScreenCastPortalStandIn {
 public:
  struct Options {
    bool screenCast = true;
    guint32 sourceTypes = 3;
    guint32 version = 4;
    bool userShares = true;
  };

  ScreenCastPortalStandIn(const std::string& address, Options options) : options_(options) {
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
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable{&ScreenCastPortalStandIn::onCall, &ScreenCastPortalStandIn::onGet,
                                               nullptr, {}};
      if (options_.screenCast) {
        g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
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
  ~ScreenCastPortalStandIn() { stop(); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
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
    auto* self = static_cast<ScreenCastPortalStandIn*>(data);
    const std::string name = method;
    GVariantDict results;
    g_variant_dict_init(&results, nullptr);
    if (std::string(interface) == "org.freedesktop.portal.Session") {
      self->record("Close");
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (name == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      self->record("CreateSession");
      const std::string session = "/org/freedesktop/portal/desktop/session/s" + std::to_string(++self->sessions_);
      static const GDBusInterfaceVTable sessionTable{&ScreenCastPortalStandIn::onCall, nullptr, nullptr, {}};
      g_dbus_connection_register_object(self->bus_, session.c_str(), self->sessionInterface_, &sessionTable, self,
                                        nullptr, nullptr);
      g_variant_dict_insert(&results, "session_handle", "s", session.c_str());
      self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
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
      if (self->options_.userShares) {
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        GVariantDict properties;
        g_variant_dict_init(&properties, nullptr);
        g_variant_dict_insert(&properties, "source_type", "u", 2u);
        g_variant_dict_insert(&properties, "size", "(ii)", 800, 600);
        g_variant_builder_add(&streams, "(u@a{sv})", 42u, g_variant_dict_end(&properties));
        g_variant_dict_insert_value(&results, "streams", g_variant_builder_end(&streams));
        if (self->options_.version >= 4) g_variant_dict_insert(&results, "restore_token", "s", "token-1");
        self->answer(invocation, sender, options, 0, g_variant_dict_end(&results));
      } else {
        self->answer(invocation, sender, options, 1, g_variant_dict_end(&results));
      }
      g_variant_unref(options);
    } else if (name == "OpenPipeWireRemote") {
      self->record("OpenPipeWireRemote");
      // No PipeWire here: a connection whose far end is closed.
      GUnixFDList* fds = g_unix_fd_list_new();
      int pair[2] = {-1, -1};
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
      ::close(pair[1]);
      const int index = g_unix_fd_list_append(fds, pair[0], nullptr);
      ::close(pair[0]);
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
      g_object_unref(fds);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // Returns the Request's path, then answers it.
  void answer(GDBusMethodInvocation* invocation, const gchar* sender, GVariant* options, guint32 code,
              GVariant* results) {
    const gchar* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    std::string name = sender + 1;
    for (char& c : name) {
      if (c == '.') c = '_';
    }
    const std::string path = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    g_dbus_connection_emit_signal(bus_, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                         gpointer data) {
    auto* self = static_cast<ScreenCastPortalStandIn*>(data);
    if (std::string(property) == "version") return g_variant_new_uint32(self->options_.version);
    return g_variant_new_uint32(self->options_.sourceTypes);
  }

  const Options options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusInterfaceInfo* sessionInterface_ = nullptr;
  std::thread thread_;
  int sessions_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

ScreenCaptureFilter describedWindow() {
  ScreenCaptureFilter filter;
  filter.kind = ScreenCaptureFilter::Kind::window;
  filter.describedWindow = platform::DescribedWindow{4321, "Meet - abc-defg-hij", std::nullopt};
  return filter;
}

// Starts one stream of the described window; the error's text when it fails.
std::string startOnce(platform::native::WaylandScreenCapture& capture, const ScreenCaptureFilter& filter) {
  auto stream = capture.createStream(filter, ScreenCaptureConfiguration{}, [](const platform::CapturedFrame&) {},
                                     [](const std::optional<base::Error>&) {});
  if (!stream) return stream.error().message;
  auto started = (*stream)->start();
  (void)(*stream)->stop();
  return started ? "" : started.error().message;
}

class WaylandScreenCaptureTest : public ::testing::Test {
 protected:
  qmtest::DesktopSession session{{.windowManager = false}};
  platform::native::WaylandScreenCapture capture{{.busAddress = session.busAddress(),
                                                  .choiceTimeout = std::chrono::seconds(20)}};
};

TEST_F(WaylandScreenCaptureTest, AsksForTheWindowAndRemembersTheUsersChoiceWhereThePortalCan) {
  ScreenCastPortalStandIn portal(session.busAddress(), {});
  EXPECT_TRUE(capture.screenCastAvailable());
  // The stand-in's stream leads to no PipeWire, so the pipeline fails after
  // the portal's part went through.
  EXPECT_FALSE(startOnce(capture, describedWindow()).empty());
  EXPECT_FALSE(startOnce(capture, describedWindow()).empty());
  EXPECT_FALSE(capture.refused());
  EXPECT_EQ(portal.calls(), (std::vector<std::string>{
                                "CreateSession",
                                "SelectSources types=2 multiple=false persist_mode=2 restore_token=none",
                                "Start", "OpenPipeWireRemote", "Close", "CreateSession",
                                "SelectSources types=2 multiple=false persist_mode=2 "
                                "restore_token='token-1'",
                                "Start", "OpenPipeWireRemote", "Close"}));
}

TEST_F(WaylandScreenCaptureTest, AnOlderPortalWithoutWindowSourcesIsAskedForAMonitorAndRemembersNothing) {
  ScreenCastPortalStandIn portal(session.busAddress(), {.sourceTypes = 1, .version = 3});
  (void)startOnce(capture, describedWindow());
  const auto calls = portal.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "SelectSources types=1 multiple=false persist_mode=none restore_token=none");
}

TEST_F(WaylandScreenCaptureTest, ARefusalOrADesktopWithoutTheScreenCastServiceFailsTheStartWithTheReason) {
  {
    ScreenCastPortalStandIn portal(session.busAddress(), {.userShares = false});
    EXPECT_EQ(startOnce(capture, describedWindow()), "The user did not allow the screen to be shared");
    EXPECT_TRUE(capture.refused());
    EXPECT_EQ(portal.calls().back(), "Close");
  }
  ScreenCastPortalStandIn noScreenCast(session.busAddress(), {.screenCast = false});
  EXPECT_FALSE(capture.screenCastAvailable());
  EXPECT_EQ(startOnce(capture, describedWindow()),
            "The desktop has no screen-cast service (org.freedesktop.portal.ScreenCast)");
  // A window without an id or a description is nothing to capture.
  auto nothing = capture.createStream(ScreenCaptureFilter{}, ScreenCaptureConfiguration{},
                                      [](const platform::CapturedFrame&) {}, [](const std::optional<base::Error>&) {});
  EXPECT_FALSE(nothing.ok());
}

}  // namespace
