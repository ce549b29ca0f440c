#include "atspi_focus.h"

#include "atspi_core.h"

namespace platform::native {

namespace {

// Still on screen: not gone, shown (GTK 4 marks only windows as showing, its
// widgets as visible), in a window that is shown.
bool isShown(AtspiAccessible* element) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  bool shown = states && !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT) &&
               (atspi_state_set_contains(states, ATSPI_STATE_SHOWING) ||
                atspi_state_set_contains(states, ATSPI_STATE_VISIBLE));
  if (states) g_object_unref(states);
  if (!shown) return false;
  AtspiAccessible* window = windowAncestor(element);
  if (!window) return true;
  shown = hasState(window, ATSPI_STATE_SHOWING);
  g_object_unref(window);
  return shown;
}

}  // namespace

std::shared_ptr<AtspiFocus> AtspiFocus::shared() {
  // Never destroyed, like the thread whose events it hears.
  static const auto* focus = [] {
    auto* created = new std::shared_ptr<AtspiFocus>(new AtspiFocus());
    auto thread = AtspiThread::shared();
    thread->run([&] {
      if (!thread->connected()) return;
      AtspiEventListener* listener = atspi_event_listener_new(onFocusEvent, created->get(), nullptr);
      atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
    });
    return created;
  }();
  return *focus;
}

void AtspiFocus::onFocusEvent(AtspiEvent* event, void* data) {
  auto* self = static_cast<AtspiFocus*>(data);
  // Losing the focus keeps an element the application's focus; it tells
  // where the focus was when nothing had told before.
  if (event->source && (event->detail1 || !self->elements_.contains(busOf(event->source)))) {
    self->remember(event->source);
  }
  if (event->source && !self->watches_.empty()) {
    const std::string bus = busOf(event->source);
    for (const auto& [id, watch] : self->watches_) {
      if (watch.bus != bus) continue;
      // From the main loop, not from inside the event's delivery.
      AtspiThread::shared()->post([changed = watch.changed] { (*changed)(); });
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::uint64_t AtspiFocus::watch(const std::string& bus, std::function<void()> changed) {
  const std::uint64_t id = nextWatch_++;
  watches_.emplace(id, Watch{bus, std::make_shared<const std::function<void()>>(std::move(changed))});
  return id;
}

void AtspiFocus::unwatch(std::uint64_t id) { watches_.erase(id); }

void AtspiFocus::remember(AtspiAccessible* element) {
  const std::string bus = busOf(element);
  auto& slot = elements_[bus];
  if (slot == element) return;
  if (slot && hasState(slot, ATSPI_STATE_EDITABLE)) {
    // A field it leaves stays known for a moment.
    auto& left = left_[bus];
    if (left.element) g_object_unref(left.element);
    left = {slot, std::chrono::steady_clock::now()};
  }
  slot = static_cast<AtspiAccessible*>(g_object_ref(element));
}

AtspiAccessible* AtspiFocus::fieldLeftSince(const std::string& bus, std::chrono::steady_clock::time_point since) {
  auto it = left_.find(bus);
  if (it == left_.end()) return nullptr;
  if (it->second.at < since || !isShown(it->second.element)) return nullptr;
  return static_cast<AtspiAccessible*>(g_object_ref(it->second.element));
}

AtspiAccessible* AtspiFocus::rememberedIn(const std::string& bus) {
  auto it = elements_.find(bus);
  if (it == elements_.end()) return nullptr;
  if (!isShown(it->second)) {
    g_object_unref(it->second);
    elements_.erase(it);
    return nullptr;
  }
  return static_cast<AtspiAccessible*>(g_object_ref(it->second));
}

}  // namespace platform::native
