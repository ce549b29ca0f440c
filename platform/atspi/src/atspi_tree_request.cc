#include "atspi_tree_request.h"

#include <cstring>

#include "atspi_core.h"
#include "atspi_thread.h"

namespace platform::native {

namespace {

// How long after the first request the tree may still be coming.
constexpr auto kTreeArrival = std::chrono::seconds(4);

}  // namespace

std::shared_ptr<AtspiTreeRequests> AtspiTreeRequests::shared() {
  // Never destroyed, like the thread whose events it hears.
  static const auto* requests = [] {
    auto* created = new std::shared_ptr<AtspiTreeRequests>(new AtspiTreeRequests());
    auto thread = AtspiThread::shared();
    thread->run([&] {
      if (!thread->connected()) return;
      // The user switched to it: likely to type there soon.
      AtspiEventListener* listener = atspi_event_listener_new(onWindowActivated, created->get(), nullptr);
      atspi_event_listener_register(listener, "window:activate", nullptr);
    });
    return created;
  }();
  return *requests;
}

bool AtspiTreeRequests::buildsTreeOnRequest(AtspiAccessible* application) {
  GError* error = nullptr;
  gchar* toolkit = atspi_accessible_get_toolkit_name(application, &error);
  if (error) g_error_free(error);
  // Chromium names itself so; applications built on it (Electron) too.
  const bool onRequest = toolkit && std::strcmp(toolkit, "Chromium") == 0;
  g_free(toolkit);
  return onRequest;
}

bool AtspiTreeRequests::request(AtspiAccessible* application) {
  if (!buildsTreeOnRequest(application)) return false;
  GError* error = nullptr;
  GHashTable* attributes = atspi_accessible_get_attributes(application, &error);
  if (error) g_error_free(error);
  if (attributes) g_hash_table_unref(attributes);
  firstRequests_.try_emplace(busOf(application), std::chrono::steady_clock::now());
  return true;
}

bool AtspiTreeRequests::treeMayBeComing(AtspiAccessible* application) const {
  auto it = firstRequests_.find(busOf(application));
  return it != firstRequests_.end() && std::chrono::steady_clock::now() - it->second < kTreeArrival;
}

void AtspiTreeRequests::onWindowActivated(AtspiEvent* event, void* data) {
  auto* self = static_cast<AtspiTreeRequests*>(data);
  if (event->source) {
    // Asked from the main loop, not from inside the event's delivery.
    auto* window = static_cast<AtspiAccessible*>(g_object_ref(event->source));
    AtspiThread::shared()->post([self, window] {
      GError* error = nullptr;
      if (AtspiAccessible* application = atspi_accessible_get_application(window, &error)) {
        self->request(application);
        g_object_unref(application);
      }
      if (error) g_error_free(error);
      g_object_unref(window);
    });
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace platform::native
