#include "atspi_element.h"

#include <future>
#include <optional>

#include "atspi_hit_test.h"
#include "platform/native/atspi_accessibility.h"
#include "x11_window_ids.h"

namespace platform::native {

namespace {

std::string pathOf(AtspiAccessible* accessible) {
  const char* path = ATSPI_OBJECT(accessible)->path;
  return path ? path : "";
}

}  // namespace

std::string busOf(AtspiAccessible* accessible) {
  AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
  return app && app->bus_name ? app->bus_name : "";
}

AXElement AtspiElement::systemWide(std::weak_ptr<AtspiCore> core) {
  return AXElement(std::make_shared<AtspiElement>(std::move(core), Kind::systemWide, 0, nullptr));
}

AXElement AtspiElement::application(std::weak_ptr<AtspiCore> core, int pid) {
  return AXElement(std::make_shared<AtspiElement>(std::move(core), Kind::application, pid, nullptr));
}

AXElement AtspiElement::object(std::weak_ptr<AtspiCore> core, AtspiAccessible* accessible, AccessibleHints hints) {
  return AXElement(std::make_shared<AtspiElement>(std::move(core), Kind::object, 0, accessible, hints));
}

AtspiElement::AtspiElement(std::weak_ptr<AtspiCore> core, Kind kind, int pid, AtspiAccessible* accessible,
                           AccessibleHints hints)
    : core_(std::move(core)), kind_(kind), pid_(pid), hints_(hints) {
  if (accessible) {
    accessible_ = static_cast<AtspiAccessible*>(g_object_ref(accessible));
    bus_ = busOf(accessible);
    path_ = pathOf(accessible);
  }
}

AtspiElement::~AtspiElement() {
  if (!accessible_) return;
  // The last reference ends libatspi's bookkeeping of the object: on its thread.
  auto thread = AtspiThread::shared();
  if (thread->isCurrent()) {
    g_object_unref(accessible_);
  } else {
    thread->post([accessible = accessible_] { g_object_unref(accessible); });
  }
}

AtspiAccessible* AtspiElement::resolve(AtspiCore& core) const {
  switch (kind_) {
    case Kind::systemWide:
      return nullptr;
    case Kind::application:
      return core.applicationOf(pid_);
    case Kind::object:
      return static_cast<AtspiAccessible*>(g_object_ref(accessible_));
  }
  return nullptr;
}

template <class T>
AXResult<T> AtspiElement::withAccessible(
    const std::function<AXResult<T>(AtspiCore&, AtspiAccessible*)>& work) const {
  auto core = core_.lock();
  if (!core || !core->thread->connected()) return base::failure(AXError::apiDisabled);
  std::optional<AXResult<T>> result;
  core->thread->run([&] {
    AtspiAccessible* accessible = resolve(*core);
    if (!accessible) {
      result = base::failure(kind_ == Kind::application ? AXError::cannotComplete : AXError::invalidUIElement);
      return;
    }
    result = work(*core, accessible);
    g_object_unref(accessible);
  });
  if (!result) return base::failure(AXError::apiDisabled);
  return std::move(*result);
}

AXResult<AXValue> AtspiElement::focusedUIElement(const std::shared_ptr<AtspiCore>& core) const {
  auto answer = std::make_shared<std::promise<AXResult<AXValue>>>();
  auto answered = answer->get_future();
  core->thread->post([core, answer, kind = kind_, pid = pid_] {
    AtspiAccessible* application = kind == Kind::systemWide ? core->frontmostApplication() : core->applicationOf(pid);
    if (!application) {
      answer->set_value(base::failure(kind == Kind::systemWide ? AXError::noValue : AXError::cannotComplete));
      return;
    }
    core->findFocusedElement(application, [core, answer](AtspiAccessible* found) {
      if (!found) return answer->set_value(base::failure(AXError::noValue));
      answer->set_value(AXValue(core->wrap(found)));
      g_object_unref(found);
    });
    g_object_unref(application);
  });
  return answered.get();
}

AXResult<AXValue> AtspiElement::attribute(std::string_view name) const {
  // The focused element may take a moment to come (see
  // AtspiCore::findFocusedElement): the caller waits for it, never the
  // AT-SPI thread. On that thread itself it is the one found now.
  if (name == "AXFocusedUIElement" && kind_ != Kind::object) {
    auto core = core_.lock();
    if (!core || !core->thread->connected()) return base::failure(AXError::apiDisabled);
    if (!core->thread->isCurrent()) return focusedUIElement(core);
  }
  if (kind_ == Kind::systemWide) {
    auto core = core_.lock();
    if (!core || !core->thread->connected()) return base::failure(AXError::apiDisabled);
    std::optional<AXResult<AXValue>> result;
    core->thread->run([&] {
      if (name == "AXRole") {
        result = AXValue("AXSystemWide");
        return;
      }
      if (name != "AXFocusedApplication" && name != "AXFocusedUIElement" && name != "AXFocusedWindow") {
        result = base::failure(AXError::attributeUnsupported);
        return;
      }
      AtspiAccessible* app = core->frontmostApplication();
      if (!app) {
        result = base::failure(AXError::noValue);
        return;
      }
      if (name == "AXFocusedApplication") {
        result = AXValue(core->wrap(app));
      } else {
        result = readAttribute(*core, app, name);
      }
      g_object_unref(app);
    });
    if (!result) return base::failure(AXError::apiDisabled);
    return std::move(*result);
  }
  return withAccessible<AXValue>(
      [&](AtspiCore& core, AtspiAccessible* accessible) { return readAttribute(core, accessible, name, hints_); });
}

AXResult<std::vector<AXResult<AXValue>>> AtspiElement::attributes(std::span<const std::string> names) const {
  if (kind_ == Kind::systemWide) return AXElementImpl::attributes(names);
  // One trip to the thread, and one look at the element, for all of them.
  return withAccessible<std::vector<AXResult<AXValue>>>(
      [&](AtspiCore& core, AtspiAccessible* accessible) { return readAttributes(core, accessible, names, hints_); });
}

AXResult<std::vector<std::string>> AtspiElement::attributeNames() const {
  if (kind_ == Kind::systemWide) {
    return std::vector<std::string>{"AXRole", "AXFocusedApplication", "AXFocusedUIElement", "AXFocusedWindow"};
  }
  return withAccessible<std::vector<std::string>>(
      [](AtspiCore& core, AtspiAccessible* accessible) -> AXResult<std::vector<std::string>> {
        auto names = attributeNamesOf(core, accessible);
        if (names.empty()) return base::failure(AXError::invalidUIElement);
        return names;
      });
}

AXResult<bool> AtspiElement::isAttributeSettable(std::string_view name) const {
  if (kind_ == Kind::systemWide) return false;
  return withAccessible<bool>(
      [&](AtspiCore&, AtspiAccessible* accessible) -> AXResult<bool> { return isSettable(accessible, name); });
}

AXStatus AtspiElement::setAttribute(std::string_view name, const AXValue& value) const {
  if (kind_ == Kind::systemWide) return base::failure(AXError::attributeUnsupported);
  // An application's enhanced interface is what an assistive technology
  // asks for: here, accessibility switched on on the session's bus, after
  // which toolkits expose their trees, and the tree asked of an application
  // that builds it only on request (see AtspiTreeRequests). The application
  // need not be on the bus yet.
  if (name == "AXEnhancedUserInterface" && kind_ == Kind::application) {
    const bool* on = value.get<bool>();
    if (!on) return base::failure(AXError::illegalArgument);
    if (!*on) return base::failure(AXError::cannotComplete);  // others may rely on it: never switched off
    if (!enableAccessibility()) return base::failure(AXError::cannotComplete);
    // And its whole tree, from an application that builds it only on request.
    (void)withAccessible<bool>([](AtspiCore& core, AtspiAccessible* application) -> AXResult<bool> {
      return core.treeRequests && core.treeRequests->request(application);
    });
    return {};
  }
  auto result = withAccessible<bool>([&](AtspiCore& core, AtspiAccessible* accessible) -> AXResult<bool> {
    auto status = writeAttribute(core, accessible, name, value);
    if (!status) return base::failure(status.error());
    return true;
  });
  if (!result) return base::failure(result.error());
  return {};
}

AXResult<std::vector<std::string>> AtspiElement::actionNames() const {
  if (kind_ == Kind::systemWide) return std::vector<std::string>{};
  return withAccessible<std::vector<std::string>>(
      [](AtspiCore&, AtspiAccessible* accessible) -> AXResult<std::vector<std::string>> {
        return actionNamesOf(accessible);
      });
}

AXStatus AtspiElement::performAction(std::string_view action) const {
  if (kind_ == Kind::systemWide) return base::failure(AXError::actionUnsupported);
  auto result = withAccessible<bool>([&](AtspiCore&, AtspiAccessible* accessible) -> AXResult<bool> {
    auto status = performActionOn(accessible, action);
    if (!status) return base::failure(status.error());
    return true;
  });
  if (!result) return base::failure(result.error());
  return {};
}

AXResult<AXElement> AtspiElement::elementAtPosition(const AXPoint& point) const {
  if (kind_ == Kind::systemWide) return base::failure(AXError::notImplemented);
  return withAccessible<AXElement>([&](AtspiCore& core, AtspiAccessible* accessible) -> AXResult<AXElement> {
    auto wrapFound = [&](AXResult<AtspiAccessible*> found) -> AXResult<AXElement> {
      if (!found) return base::failure(found.error());
      AXElement element = core.wrap(*found);
      g_object_unref(*found);
      return element;
    };
    if (kind_ == Kind::object) return wrapFound(accessibleAtPoint(accessible, point));
    AXError error = AXError::noValue;
    const gint count = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* window = atspi_accessible_get_child_at_index(accessible, i, nullptr);
      if (!window) continue;
      auto found = accessibleAtPoint(window, point);
      g_object_unref(window);
      if (found) return wrapFound(found);
      if (found.error() != AXError::noValue) error = found.error();
    }
    return base::failure(error);
  });
}

AXResult<int> AtspiElement::pid() const {
  if (kind_ == Kind::systemWide) return base::failure(AXError::illegalArgument);
  if (kind_ == Kind::application) return pid_;
  return withAccessible<int>([](AtspiCore&, AtspiAccessible* accessible) -> AXResult<int> {
    GError* error = nullptr;
    guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (error) {
      g_error_free(error);
      return base::failure(AXError::invalidUIElement);
    }
    return static_cast<int>(pid);
  });
}

AXResult<std::uint32_t> AtspiElement::windowId() const {
  if (kind_ != Kind::object) return base::failure(AXError::illegalArgument);
  struct Window {
    int pid = 0;
    std::string title;
    std::optional<AXRect> frame;
  };
  auto window = withAccessible<Window>([](AtspiCore& core, AtspiAccessible* accessible) -> AXResult<Window> {
    auto role = readAttribute(core, accessible, "AXRole");
    if (!role || *role != AXValue("AXWindow")) return base::failure(AXError::failure);
    Window found;
    GError* error = nullptr;
    found.pid = static_cast<int>(atspi_accessible_get_process_id(accessible, &error));
    if (error) {
      g_error_free(error);
      return base::failure(AXError::invalidUIElement);
    }
    if (auto title = readAttribute(core, accessible, "AXTitle"); title && title->get<std::string>()) {
      found.title = *title->get<std::string>();
    }
    if (auto frame = readAttribute(core, accessible, "AXFrame"); frame && frame->get<AXRect>()) {
      found.frame = *frame->get<AXRect>();
    }
    return found;
  });
  if (!window) return base::failure(window.error());
  auto core = core_.lock();
  auto id = findWindowId(core ? core->display : std::string(), window->pid, window->title, window->frame);
  if (!id) return base::failure(AXError::failure);
  return *id;
}

bool AtspiElement::sameElement(const AXElementImpl& other) const {
  auto element = dynamic_cast<const AtspiElement*>(&other);
  if (!element || element->kind_ != kind_) return false;
  switch (kind_) {
    case Kind::systemWide:
      return true;
    case Kind::application:
      return element->pid_ == pid_;
    case Kind::object:
      return element->bus_ == bus_ && element->path_ == path_;
  }
  return false;
}

std::size_t AtspiElement::identityHash() const {
  std::size_t hash = std::hash<int>()(static_cast<int>(kind_));
  hash = hash * 31 + std::hash<int>()(pid_);
  hash = hash * 31 + std::hash<std::string>()(bus_);
  return hash * 31 + std::hash<std::string>()(path_);
}

}  // namespace platform::native
