#include "atspi_observer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "atspi_element.h"
#include "platform/ax_names.h"

namespace platform::native {

namespace {

struct EventMapping {
  std::string_view notification;
  std::string_view eventType;
};

// Which AT-SPI events tell about each notification.
constexpr std::array<EventMapping, 17> kEvents = {{
    {"AXFocusedUIElementChanged", "object:state-changed:focused"},
    {"AXValueChanged", "object:text-changed:insert"},
    {"AXValueChanged", "object:text-changed:delete"},
    {"AXValueChanged", "object:property-change:accessible-value"},
    {"AXValueChanged", "object:value-changed"},
    {"AXTitleChanged", "object:property-change:accessible-name"},
    {"AXSelectedTextChanged", "object:text-selection-changed"},
    {"AXSelectedChildrenChanged", "object:selection-changed"},
    {"AXUIElementDestroyed", "object:state-changed:defunct"},
    {"AXUIElementDestroyed", "object:children-changed:remove"},
    {"AXWindowCreated", "window:create"},
    {"AXCreated", "object:children-changed:add"},
    {"AXFocusedWindowChanged", "window:activate"},
    {"AXMainWindowChanged", "window:activate"},
    {"AXWindowMiniaturized", "window:minimize"},
    {"AXWindowDeminiaturized", "window:restore"},
    {"AXWindowMoved", "object:bounds-changed"},
}};

bool matchesType(std::string_view registered, const char* type) {
  // An event's type may carry a detail ("object:children-changed:add:system").
  std::string_view actual = type ? type : "";
  return actual == registered || (actual.starts_with(registered) && actual.size() > registered.size() &&
                                  actual[registered.size()] == ':');
}

void onEvent(AtspiEvent* event, void* data) {
  auto* core = static_cast<AtspiCore*>(data);
  if (event->source && event->type) {
    std::string_view type = event->type;
    bool on = event->detail1 != 0;
    // Children events are about the child.
    AtspiAccessible* subject = event->source;
    if (type.starts_with("object:children-changed") && G_VALUE_HOLDS_OBJECT(&event->any_data)) {
      if (auto* child = g_value_get_object(&event->any_data); child && ATSPI_IS_ACCESSIBLE(child)) {
        subject = ATSPI_ACCESSIBLE(child);
      }
    }
    bool statePair = type.starts_with("object:state-changed");
    if (!statePair || on) {
      std::string bus = busOf(event->source);
      AXElement element = core->wrap(subject);
      for (const auto& mapping : kEvents) {
        if (!matchesType(mapping.eventType, event->type)) continue;
        // Delivered from the main loop, never inside another libatspi call.
        core->thread->post([weak = core->weak_from_this(), element, bus, notification = std::string(mapping.notification)] {
          if (auto live = weak.lock()) live->dispatch(element, bus, notification);
        });
      }
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Registers a listener for `type` unless one is already there.
bool listen(AtspiCore& core, const std::string& type) {
  if (core.eventListeners.count(type)) return true;
  AtspiEventListener* listener = atspi_event_listener_new(onEvent, &core, nullptr);
  if (!atspi_event_listener_register(listener, type.c_str(), nullptr)) {
    g_object_unref(listener);
    return false;
  }
  core.eventListeners.emplace(type, listener);
  return true;
}

// Drops listeners no registration needs any more.
void prune(AtspiCore& core) {
  for (auto it = core.eventListeners.begin(); it != core.eventListeners.end();) {
    bool needed = std::any_of(core.registrations.begin(), core.registrations.end(), [&](const auto& r) {
      auto types = eventTypesFor(r.notification);
      return std::find(types.begin(), types.end(), it->first) != types.end();
    });
    if (needed) {
      ++it;
      continue;
    }
    atspi_event_listener_deregister(it->second, it->first.c_str(), nullptr);
    g_object_unref(it->second);
    it = core.eventListeners.erase(it);
  }
  pruneX11Titles(core);
}

}  // namespace

std::vector<std::string> eventTypesFor(std::string_view notification) {
  std::vector<std::string> types;
  for (const auto& mapping : kEvents) {
    if (mapping.notification == notification) types.emplace_back(mapping.eventType);
  }
  return types;
}

AtspiObserver::AtspiObserver(std::weak_ptr<AtspiCore> core, std::uint64_t id, int pid, std::string bus)
    : core_(std::move(core)), id_(id), pid_(pid), bus_(std::move(bus)) {}

AtspiObserver::~AtspiObserver() {
  auto core = core_.lock();
  if (!core) return;
  core->thread->run([&] {
    core->observers.erase(id_);
    auto& list = core->registrations;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r.observer == id_; }),
               list.end());
    prune(*core);
  });
}

AXStatus AtspiObserver::addNotification(const AXElement& element, std::string_view notification) {
  auto* target = dynamic_cast<const AtspiElement*>(element.impl());
  if (!target || target->kind() == AtspiElement::Kind::systemWide) return base::failure(AXError::illegalArgument);
  auto types = eventTypesFor(notification);
  if (types.empty()) return base::failure(AXError::notificationUnsupported);
  auto core = core_.lock();
  if (!core) return base::failure(AXError::invalidUIElementObserver);
  AXStatus status;
  core->thread->run([&] {
    std::optional<AXElement> scope;
    if (target->kind() == AtspiElement::Kind::application) {
      if (target->applicationPid() != pid_) {
        status = base::failure(AXError::illegalArgument);
        return;
      }
    } else {
      AtspiAccessible* accessible = target->resolve(*core);
      bool ours = accessible && busOf(accessible) == bus_;
      if (accessible) g_object_unref(accessible);
      if (!ours) {
        status = base::failure(AXError::illegalArgument);
        return;
      }
      scope = element;
    }
    for (const auto& r : core->registrations) {
      bool sameScope = r.element.has_value() == scope.has_value() && (!scope || *r.element == *scope);
      if (r.observer == id_ && r.notification == notification && sameScope) {
        status = base::failure(AXError::notificationAlreadyRegistered);
        return;
      }
    }
    for (const auto& type : types) {
      if (!listen(*core, type)) {
        status = base::failure(AXError::cannotComplete);
        prune(*core);
        return;
      }
    }
    core->registrations.push_back({id_, bus_, scope, std::string(notification), pid_});
    // Window titles also come from the X server, which tells at once.
    if (notification == ax::kTitleChanged) watchX11Titles(*core, pid_, bus_);
  });
  return status;
}

AXStatus AtspiObserver::removeNotification(const AXElement& element, std::string_view notification) {
  auto* target = dynamic_cast<const AtspiElement*>(element.impl());
  if (!target) return base::failure(AXError::illegalArgument);
  auto core = core_.lock();
  if (!core) return base::failure(AXError::invalidUIElementObserver);
  bool application = target->kind() == AtspiElement::Kind::application;
  AXStatus status = base::failure(AXError::notificationNotRegistered);
  core->thread->run([&] {
    auto& list = core->registrations;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) {
      bool sameScope = application ? !r.element.has_value() : r.element.has_value() && *r.element == element;
      return r.observer == id_ && r.notification == notification && sameScope;
    });
    if (it == list.end()) return;
    list.erase(it);
    prune(*core);
    status = {};
  });
  return status;
}

}  // namespace platform::native
