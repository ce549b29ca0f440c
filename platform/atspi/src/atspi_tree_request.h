#pragma once
// Applications that build their accessibility tree only once an assistive
// technology asks for it. Chromium, and every application built on it,
// shows its window and a handful of objects on the accessibility bus, and
// nothing of its pages, until a client asks one of its objects for its
// object attributes, the first thing a screen reader asks; from then on it
// builds the whole tree (the page's document within about 0.1 s, its
// focused field within a second or two). Other toolkits build their trees
// anyway and are never asked.
//
// AT-SPI thread only. Internal to platform_atspi.

#include <atspi/atspi.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::native {

class AtspiTreeRequests {
 public:
  // The process's requests, from the first call on asking every such
  // application whose window becomes active (made on any thread).
  static std::shared_ptr<AtspiTreeRequests> shared();

  AtspiTreeRequests(const AtspiTreeRequests&) = delete;
  AtspiTreeRequests& operator=(const AtspiTreeRequests&) = delete;

  // Whether `application` builds its tree only when asked.
  static bool buildsTreeOnRequest(AtspiAccessible* application);

  // Asks `application` for its whole tree when it builds it only on request
  // (again each time: the application may drop its tree when nobody reads
  // it for a while). False when it is not such an application.
  bool request(AtspiAccessible* application);

  // Whether the first request to `application` was made so recently that
  // its tree may still be on its way.
  bool treeMayBeComing(AtspiAccessible* application) const;

 private:
  AtspiTreeRequests() = default;
  static void onWindowActivated(AtspiEvent* event, void* data);

  // By bus name: when the first request went out.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> firstRequests_;
};

}  // namespace platform::native
