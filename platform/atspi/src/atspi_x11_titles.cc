#include "atspi_x11_titles.h"

#include <algorithm>

#include "atspi_core.h"
#include "platform/ax_names.h"

namespace platform::native {

namespace {

// Which accessible window each X window of the application is. An X window
// claimed by an earlier accessible window keeps it.
void learnWindows(AtspiCore& core, int pid, X11Titles& titles) {
  AtspiAccessible* application = core.applicationOf(pid);
  if (!application) return;
  titles.windows.clear();
  gint count = atspi_accessible_get_child_count(application, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
    if (!window) continue;
    AXElement element = core.wrap(window, true);
    g_object_unref(window);
    if (auto id = element.windowId(); id.ok()) titles.windows.try_emplace(*id, element);
  }
  g_object_unref(application);
}

void renamed(AtspiCore& core, int pid, std::uint32_t window) {
  auto titles = core.x11Titles.find(pid);
  if (titles == core.x11Titles.end()) return;
  auto& known = titles->second->windows;
  auto found = known.find(window);
  if (found == known.end()) {
    // A window that appeared since: its accessible name may still be the
    // old one, so it is matched by its place.
    learnWindows(core, pid, *titles->second);
    found = known.find(window);
    if (found == known.end()) return;
  }
  core.dispatch(found->second, titles->second->bus, std::string(ax::kTitleChanged));
}

}  // namespace

void watchX11Titles(AtspiCore& core, int pid, const std::string& bus) {
  if (core.x11Titles.count(pid)) return;
  auto titles = std::make_unique<X11Titles>();
  titles->bus = bus;
  std::weak_ptr<AtspiCore> weak = core.weak_from_this();
  titles->watch = X11TitleWatch::start(core.display, pid, [weak, thread = core.thread, pid](std::uint32_t window) {
    thread->post([weak, pid, window] {
      if (auto live = weak.lock()) renamed(*live, pid, window);
    });
  });
  if (!titles->watch) return;
  core.x11Titles.emplace(pid, std::move(titles));
  // Learnt now, while the names still agree; never inside the caller's call.
  core.thread->post([weak, pid] {
    auto live = weak.lock();
    if (!live) return;
    if (auto titles = live->x11Titles.find(pid); titles != live->x11Titles.end()) {
      learnWindows(*live, pid, *titles->second);
    }
  });
}

void pruneX11Titles(AtspiCore& core) {
  std::erase_if(core.x11Titles, [&](const auto& entry) {
    return std::none_of(core.registrations.begin(), core.registrations.end(), [&](const auto& registration) {
      return registration.pid == entry.first && registration.notification == ax::kTitleChanged;
    });
  });
}

}  // namespace platform::native
