#include "platform/native/atspi_accessibility.h"

#include <gio/gio.h>

#include "atspi_core.h"
#include "atspi_element.h"
#include "atspi_observer.h"

namespace platform::native {

namespace {

constexpr int kBusTimeout = 2000;  // ms, for the session bus's answers

GDBusConnection* sessionBus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

}  // namespace

bool accessibilityEnabled() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kBusTimeout, nullptr, nullptr);
  bool enabled = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    enabled = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return enabled;
}

bool enableAccessibility() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kBusTimeout, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
  return reply != nullptr;
}

AtspiAccessibility::AtspiAccessibility(Options options) : core_(std::make_shared<AtspiCore>()) {
  core_->thread = AtspiThread::shared();
  core_->focus = AtspiFocus::shared();
  core_->treeRequests = AtspiTreeRequests::shared();
  core_->frontmostPid = std::move(options.frontmostPid);
  core_->display = std::move(options.display);
  if (!core_->thread->connected()) return;
  // Toolkits report the focus when it moves: learn where it is in the
  // application in front now, before anything moves it.
  core_->thread->post([weak = std::weak_ptr<AtspiCore>(core_)] {
    auto core = weak.lock();
    AtspiAccessible* app = core ? core->frontmostApplication() : nullptr;
    if (!app) return;
    if (AtspiAccessible* focused = core->focusedElementOf(app)) g_object_unref(focused);
    g_object_unref(app);
  });
}

AtspiAccessibility::~AtspiAccessibility() {
  core_->thread->run([core = core_.get()] { core->stop(); });
}

bool AtspiAccessibility::isProcessTrusted() const { return core_->thread->connected() && accessibilityEnabled(); }

AXElement AtspiAccessibility::systemWide() { return AtspiElement::systemWide(core_); }

AXElement AtspiAccessibility::application(int pid) { return AtspiElement::application(core_, pid); }

AXResult<std::unique_ptr<AXObserver>> AtspiAccessibility::createObserver(int pid, AXObserverCallback callback) {
  if (pid <= 0 || !callback) return base::failure(AXError::illegalArgument);
  if (!core_->thread->connected()) return base::failure(AXError::apiDisabled);
  std::optional<AXResult<std::unique_ptr<AXObserver>>> result;
  core_->thread->run([&] {
    AtspiAccessible* app = core_->applicationOf(pid);
    if (!app) {
      result = base::failure(AXError::cannotComplete);
      return;
    }
    std::string bus = busOf(app);
    g_object_unref(app);
    std::uint64_t id = core_->nextObserver++;
    core_->observers.emplace(
        id, AtspiCore::Observer{bus, std::make_shared<const AXObserverCallback>(std::move(callback))});
    result = std::unique_ptr<AXObserver>(std::make_unique<AtspiObserver>(core_, id, pid, bus));
  });
  if (!result) return base::failure(AXError::apiDisabled);
  return std::move(*result);
}

}  // namespace platform::native
