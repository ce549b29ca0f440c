#include "atspi_hit_test.h"

#include <cmath>
#include <string_view>

#include "gobject_ref.h"

namespace platform::native {

namespace {

// Far deeper than any tree users' applications show.
constexpr int kMaxDepth = 256;

bool sameObject(AtspiAccessible* a, AtspiAccessible* b) {
  if (a == b) return true;
  const char* pathA = ATSPI_OBJECT(a)->path;
  const char* pathB = ATSPI_OBJECT(b)->path;
  AtspiApplication* appA = ATSPI_OBJECT(a)->app;
  AtspiApplication* appB = ATSPI_OBJECT(b)->app;
  if (!pathA || !pathB || !appA || !appB || !appA->bus_name || !appB->bus_name) return false;
  return std::string_view(pathA) == pathB && std::string_view(appA->bus_name) == appB->bus_name;
}

}  // namespace

AXResult<AtspiAccessible*> accessibleAtPoint(AtspiAccessible* start, AXPoint point) {
  const auto x = static_cast<gint>(std::floor(point.x));
  const auto y = static_cast<gint>(std::floor(point.y));
  GObjectRef<AtspiComponent> own(atspi_accessible_get_component_iface(start));
  if (!own) return base::failure(AXError::notImplemented);
  GError* error = nullptr;
  const bool holds = atspi_component_contains(own.get(), x, y, ATSPI_COORD_TYPE_SCREEN, &error);
  if (error) {
    g_error_free(error);
    return base::failure(AXError::cannotComplete);
  }
  if (!holds) return base::failure(AXError::noValue);
  auto* current = static_cast<AtspiAccessible*>(g_object_ref(start));
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(current));
    if (!component) break;
    AtspiAccessible* child =
        atspi_component_get_accessible_at_point(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, &error);
    if (error) {
      g_error_free(error);
      error = nullptr;
      if (child) g_object_unref(child);
      g_object_unref(current);
      return base::failure(AXError::cannotComplete);
    }
    if (!child) break;
    if (sameObject(child, current)) {
      g_object_unref(child);
      break;
    }
    g_object_unref(current);
    current = child;
  }
  return current;
}

AXStatus scrollIntoView(AtspiAccessible* accessible) {
  GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (!component) return base::failure(AXError::actionUnsupported);
  GError* error = nullptr;
  const bool done = atspi_component_scroll_to(component.get(), ATSPI_SCROLL_ANYWHERE, &error);
  if (error) g_error_free(error);
  if (!done) return base::failure(AXError::cannotComplete);
  return {};
}

}  // namespace platform::native
