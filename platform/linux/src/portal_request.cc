#include "portal_request.h"

#include <algorithm>

namespace platform::native::portal {

namespace {

constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Response codes.
constexpr guint32 kCancelled = 1;

struct Answer {
  bool done = false;
  guint32 code = 2;
  GVariant* results = nullptr;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (answer->done) return;
  g_variant_get(parameters, "(u@a{sv})", &answer->code, &answer->results);
  answer->done = true;
}

gboolean onTimeout(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

gboolean onCancelled(GCancellable*, gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string takeError(GError* error, const std::string& fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

base::Result<Connection> connectBus(const std::string& address, const Speaker& speaker) {
  GError* error = nullptr;
  GDBusConnection* bus = nullptr;
  const auto flags =
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  if (address.empty()) {
    gchar* own = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!own) return base::failure(speaker.error("No session bus: " + takeError(error, "no address")));
    bus = g_dbus_connection_new_for_address_sync(own, flags, nullptr, nullptr, &error);
    g_free(own);
  } else {
    bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  }
  if (!bus) return base::failure(speaker.error("No session bus: " + takeError(error, "cannot connect")));
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return Connection(bus);
}

Variant property(GDBusConnection* bus, const char* interface, const char* name, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr,
                                                &error);
  if (!reply) {
    if (error) g_error_free(error);
    return nullptr;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return Variant(value);
}

guint32 uint32Of(const Variant& value) {
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value.get()) : 0;
}

void closeSession(GDBusConnection* bus, const std::string& handle) {
  g_dbus_connection_call_sync(bus, kService, handle.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

Requests::Requests(GDBusConnection* bus, Speaker speaker, GCancellable* cancel)
    : bus_(bus), speaker_(std::move(speaker)), cancel_(cancel), context_(g_main_context_new()) {}

Requests::~Requests() { g_main_context_unref(context_); }

std::string Requests::token() { return "quillmate" + std::to_string(++tokens_); }

base::Result<Variant> Requests::call(const char* method, GVariant* first, GVariantBuilder* options,
                                     std::chrono::seconds timeout, const char* parent, bool* refused) {
  std::vector<GVariant*> leading;
  if (first) leading.push_back(first);
  if (first && parent) leading.push_back(g_variant_new_string(parent));
  return callWith(method, leading, options, timeout, first && parent, refused);
}

base::Result<Variant> Requests::callWith(const char* method, const std::vector<GVariant*>& leading,
                                         GVariantBuilder* options, std::chrono::seconds timeout, bool choice,
                                         bool* refused) {
  const std::string handleToken = token();
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(handleToken.c_str()));
  std::string sender = g_dbus_connection_get_unique_name(bus_);
  sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  const std::string path = std::string(kPath) + "/request/" + sender + "/" + handleToken;
  Answer answer;
  // The answer arrives on this object's context; subscribed before the
  // call, so that no answer comes unseen.
  g_main_context_push_thread_default(context_);
  const guint subscription = g_dbus_connection_signal_subscribe(bus_, nullptr, kRequest, "Response", path.c_str(),
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onResponse,
                                                                &answer, nullptr);
  std::vector<GVariant*> all = leading;
  all.push_back(g_variant_builder_end(options));
  GVariant* arguments = g_variant_new_tuple(all.data(), all.size());
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kService, kPath, speaker_.interface, method, arguments,
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, cancel_, &error);
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_main_context_pop_thread_default(context_);
    return base::failure(
        speaker_.error(speaker_.service + " refused " + method + ": " + takeError(error, "no reply")));
  }
  g_variant_unref(reply);
  bool timedOut = false;
  GSource* timer = g_timeout_source_new_seconds(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, &onTimeout, &timedOut, nullptr);
  g_source_attach(timer, context_);
  // The caller withdrew the question (e.g. its stream stopped).
  bool withdrawn = false;
  GSource* cancelled = nullptr;
  if (cancel_) {
    cancelled = g_cancellable_source_new(cancel_);
    g_source_set_callback(cancelled, G_SOURCE_FUNC(&onCancelled), &withdrawn, nullptr);
    g_source_attach(cancelled, context_);
  }
  while (!answer.done && !timedOut && !withdrawn) g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  if (cancelled) {
    g_source_destroy(cancelled);
    g_source_unref(cancelled);
  }
  g_dbus_connection_signal_unsubscribe(bus_, subscription);
  g_main_context_pop_thread_default(context_);
  Variant results(answer.results);
  if (!answer.done && withdrawn) {
    // The portal's dialog goes away with the request.
    g_dbus_connection_call_sync(bus_, kService, path.c_str(), kRequest, "Close", nullptr, nullptr,
                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    return base::failure(speaker_.error(speaker_.service + " was no longer asked: the request was withdrawn"));
  }
  if (!answer.done) {
    return base::failure(speaker_.error(speaker_.service + " did not answer " + method +
                                        (choice ? speaker_.unanswered : std::string())));
  }
  if (answer.code == kCancelled) {
    if (refused) *refused = true;
    if (!speaker_.refusalCode.empty()) return base::failure(base::Error{speaker_.refusalCode, speaker_.refusal});
    return base::failure(speaker_.error(speaker_.refusal));
  }
  if (answer.code != 0) return base::failure(speaker_.error(speaker_.service + " failed " + method));
  return results;
}

}  // namespace platform::native::portal
