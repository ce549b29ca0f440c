#pragma once
// The pieces every client of a desktop portal (org.freedesktop.portal.*)
// needs: a session-bus connection of its own (the portal ends a client's
// sessions when its connection closes), the interface's properties, and
// calls that answer through a Request object's Response signal, waited for
// on a main context of the caller's own.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::native::portal {

inline constexpr const char* kService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// How long the portal may take over a call that asks nobody (its own work).
inline constexpr auto kCallTimeout = std::chrono::seconds(10);
// persist_mode: the portal keeps the user's answer until the user revokes it.
inline constexpr guint32 kPersistUntilRevoked = 2;

struct Unref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
  void operator()(GDBusConnection* c) const {
    if (c) g_object_unref(c);
  }
};
using Variant = std::unique_ptr<GVariant, Unref>;
using Connection = std::unique_ptr<GDBusConnection, Unref>;

// The error's message (or `fallback`); frees the error.
std::string takeError(GError* error, const std::string& fallback);

// What a failure of one portal interface is made of: its error family and
// the words its messages use.
struct Speaker {
  // The interface, e.g. "org.freedesktop.portal.ScreenCast".
  const char* interface;
  // How messages name the service: "The screen-cast service".
  std::string service;
  // Makes the error of the family from a message.
  std::function<base::Error(const std::string&)> error;
  // The message for a user who said no in the portal's dialog.
  std::string refusal;
  // Added to "did not answer" where the call waited for the user's choice.
  std::string unanswered;
  // The error code of a refusal; empty: the family's own.
  std::string refusalCode;
};

// A connection of its own to the session bus at `address` (empty: the
// process's session bus).
base::Result<Connection> connectBus(const std::string& address, const Speaker& speaker);

// A property of `interface`; none when the portal or the interface is
// missing. The bus starts the portal on first use, which may take a while
// on a busy machine.
Variant property(GDBusConnection* bus, const char* interface, const char* name,
                 std::chrono::milliseconds timeout = std::chrono::seconds(25));

// The value of a uint32 property (see property()); 0 when it is missing or
// of another type.
guint32 uint32Of(const Variant& value);

// Closes the session `handle` of the portal on `bus`: what it granted ends.
void closeSession(GDBusConnection* bus, const std::string& handle);

// Calls that answer through Request objects, on one connection, waited for
// on a main context of this object's own. Where `cancel` (not owned, may be
// null) is cancelled during a wait, the request is closed (the portal's
// dialog goes away) and the call fails as withdrawn. Not thread-safe.
class Requests {
 public:
  Requests(GDBusConnection* bus, Speaker speaker, GCancellable* cancel = nullptr);
  ~Requests();
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  // A fresh handle token of this client.
  std::string token();

  // `method` of the speaker's interface with (`first`, [`parent`,]
  // `options`), or (`options`) alone when `first` is null; then its
  // Response, awaited for `timeout`. A cancelled answer (the user said no)
  // fails with the speaker's refusal and sets `refused`.
  base::Result<Variant> call(const char* method, GVariant* first, GVariantBuilder* options,
                             std::chrono::seconds timeout, const char* parent = nullptr, bool* refused = nullptr);
  // The same for any method whose arguments end in the options:
  // `leading` holds the ones before them (floating references, taken).
  // `choice`: the answer waits for the user's choice in the portal's dialog.
  base::Result<Variant> callWith(const char* method, const std::vector<GVariant*>& leading,
                                 GVariantBuilder* options, std::chrono::seconds timeout, bool choice,
                                 bool* refused = nullptr);

 private:
  GDBusConnection* bus_;
  Speaker speaker_;
  GCancellable* cancel_ = nullptr;
  GMainContext* context_ = nullptr;
  int tokens_ = 0;
};

}  // namespace platform::native::portal
