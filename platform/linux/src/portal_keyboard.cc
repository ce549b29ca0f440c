#include "platform/native/portal_keyboard.h"

#include <X11/Xlib.h>
// Xlib's macro would hide base::Status.
#undef Status

#include <vector>

#include "portal_request.h"
#include "portal_restore_tokens.h"

namespace platform::native {

namespace {

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
using portal::kCallTimeout;
using portal::kPersistUntilRevoked;
constexpr guint32 kKeyboard = 1;
// Keysyms of the modifier keys.
constexpr int kControl = 0xffe3;
constexpr int kAlt = 0xffe9;
constexpr int kShift = 0xffe1;

constexpr const char* kRefusal = "The user did not allow Quillmate to press keys";

portal::Speaker remoteDesktopSpeaker() {
  return {.interface = kRemoteDesktop,
          .service = "The remote-desktop service",
          .error = [](const std::string& message) { return base::Error{"keyboard.portal", message}; },
          .refusal = kRefusal,
          .unanswered = " (nobody answered whether Quillmate may press keys)",
          .refusalCode = "keyboard.refused"};
}

// What the keyboard's token is kept under among the program's portal tokens.
constexpr const char* kTokenKey = "remote-desktop keyboard";

}  // namespace

// One started portal session, on its own connection.
struct PortalKeyboard::Session {
  portal::Connection bus;
  std::unique_ptr<portal::Requests> requests;
  std::string handle;

  ~Session() {
    if (bus && !handle.empty()) portal::closeSession(bus.get(), handle);
    requests.reset();
    if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  }

  base::Status key(int keysym, bool down) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), portal::kService, portal::kPath, kRemoteDesktop, "NotifyKeyboardKeysym",
        g_variant_new("(oa{sv}iu)", handle.c_str(), nullptr, keysym, down ? 1u : 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
      return base::failure("keyboard.portal",
                           "The remote-desktop service took no key: " + portal::takeError(error, "no reply"));
    }
    g_variant_unref(reply);
    return {};
  }

  // Opens and starts the session; `restoreToken` in, the new one out.
  static base::Result<std::unique_ptr<Session>> open(const PortalKeyboard::Options& options,
                                                     std::string& restoreToken, bool& refused) {
    const auto speaker = remoteDesktopSpeaker();
    auto connected = portal::connectBus(options.busAddress, speaker);
    if (!connected) return base::failure(connected.error());
    auto session = std::make_unique<Session>();
    session->bus = std::move(*connected);
    GDBusConnection* bus = session->bus.get();
    if (!(portal::uint32Of(portal::property(bus, kRemoteDesktop, "AvailableDeviceTypes")) & kKeyboard)) {
      return base::failure("keyboard.unsupported",
                           "The desktop has no remote-desktop keyboard (" + std::string(kRemoteDesktop) + ")");
    }
    const guint32 portalVersion = portal::uint32Of(portal::property(bus, kRemoteDesktop, "version"));
    session->requests = std::make_unique<portal::Requests>(bus, speaker);

    GVariantBuilder settings;
    g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&settings, "{sv}", "session_handle_token",
                          g_variant_new_string(session->requests->token().c_str()));
    auto created = session->requests->call("CreateSession", nullptr, &settings, kCallTimeout);
    if (!created) return base::failure(created.error());
    const gchar* handle = nullptr;
    if (!g_variant_lookup(created->get(), "session_handle", "&s", &handle) || !handle) {
      return base::failure("keyboard.portal", "The remote-desktop service made no session");
    }
    session->handle = handle;

    g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&settings, "{sv}", "types", g_variant_new_uint32(kKeyboard));
    if (portalVersion >= 2) {
      g_variant_builder_add(&settings, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      if (!restoreToken.empty()) {
        g_variant_builder_add(&settings, "{sv}", "restore_token", g_variant_new_string(restoreToken.c_str()));
      }
    }
    auto selected = session->requests->call("SelectDevices", g_variant_new_object_path(session->handle.c_str()),
                                            &settings, kCallTimeout);
    if (!selected) return base::failure(selected.error());

    // The user answers the portal's dialog here.
    g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
    auto started = session->requests->call("Start", g_variant_new_object_path(session->handle.c_str()), &settings,
                                           options.choiceTimeout, "", &refused);
    if (!started) return base::failure(started.error());
    guint32 granted = 0;
    g_variant_lookup(started->get(), "devices", "u", &granted);
    if (!(granted & kKeyboard)) {
      refused = true;
      return base::failure("keyboard.refused", kRefusal);
    }
    if (const gchar* token = nullptr; g_variant_lookup(started->get(), "restore_token", "&s", &token) && token) {
      restoreToken = token;
    }
    return session;
  }
};

PortalKeyboard::PortalKeyboard(Options options) : options_(std::move(options)) {}

PortalKeyboard::~PortalKeyboard() = default;

bool PortalKeyboard::available() {
  auto bus = portal::connectBus(options_.busAddress, remoteDesktopSpeaker());
  if (!bus) return false;
  const bool present = portal::property(bus->get(), kRemoteDesktop, "AvailableDeviceTypes") != nullptr;
  g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
  return present;
}

base::Status PortalKeyboard::pressChord(KeyCombination chord) {
  const KeyInfo* key = findKey(chord.keyCode);
  const KeySym keysym = key && !key->x11KeysymName.empty() ? XStringToKeysym(std::string(key->x11KeysymName).c_str())
                                                           : NoSymbol;
  if (keysym == NoSymbol) {
    return base::failure("keyboard.unknownKey", "no key for " + describe(chord));
  }
  std::vector<int> modifiers;
  if (chord.modifiers & (modifier::command | modifier::control)) modifiers.push_back(kControl);
  if (chord.modifiers & modifier::option) modifiers.push_back(kAlt);
  if (chord.modifiers & modifier::shift) modifiers.push_back(kShift);

  std::lock_guard lock(mutex_);
  if (refused_) return base::failure("keyboard.refused", kRefusal);
  if (!session_) {
    // The token lets this program press keys unasked: kept private.
    portal::RestoreTokens tokens(options_.tokenFile);
    std::string token = tokens.find(kTokenKey);
    const std::string before = token;
    bool refused = false;
    auto opened = Session::open(options_, token, refused);
    if (!opened) {
      refused_ = refused;
      return base::failure(opened.error());
    }
    session_ = std::move(*opened);
    if (token != before) tokens.keep(kTokenKey, token);
  }
  base::Status status;
  for (int each : modifiers) {
    if (status.ok()) status = session_->key(each, true);
  }
  if (status.ok()) status = session_->key(static_cast<int>(keysym), true);
  if (status.ok()) status = session_->key(static_cast<int>(keysym), false);
  // Released whatever went wrong, so no modifier stays held.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) (void)session_->key(*it, false);
  // A session the portal closed (the user stopped it) is opened afresh
  // next time.
  if (!status.ok()) session_.reset();
  return status;
}

}  // namespace platform::native
