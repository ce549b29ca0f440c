#pragma once
// Accessibility: reading and driving other applications' user interfaces
// through their accessibility trees, in the AX vocabulary (ax_names.h).
// Elements (ax_element.h) carry the per-element calls; this service gives
// the entry points, the trust check and observers. Thread-safe.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ax_element.h"
#include "platform/ax_error.h"
#include "platform/ax_names.h"
#include "platform/ax_value.h"

namespace platform {

// Called with the element a notification is about and the notification name,
// on the backend's event thread (the simulated desktop: the thread of the
// change). Hop to your own queue.
using AXObserverCallback =
    std::function<void(const AXElement& element, const std::string& notification)>;

// Notifications of one application. Registrations end with the observer;
// once it is destroyed, no new callback starts.
class AXObserver {
 public:
  virtual ~AXObserver() = default;
  // Tells about `notification` for `element`; registered on the
  // application element, it tells about every element of the application.
  // Fails with notificationUnsupported for a name the desktop cannot watch,
  // notificationAlreadyRegistered for a repeat.
  virtual AXStatus addNotification(const AXElement& element, std::string_view notification) = 0;
  virtual AXStatus removeNotification(const AXElement& element, std::string_view notification) = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use the accessibility interface (on Linux: the
  // accessibility bus is reachable and switched on). Never prompts.
  virtual bool isProcessTrusted() const = 0;

  // The system-wide element: "AXFocusedApplication", "AXFocusedUIElement"
  // and "AXFocusedWindow" of the frontmost application.
  virtual AXElement systemWide() = 0;
  // The application element of a process. Always a handle; calls on it fail
  // when the process exposes no tree.
  virtual AXElement application(int pid) = 0;

  virtual AXResult<std::unique_ptr<AXObserver>> createObserver(int pid, AXObserverCallback callback) = 0;
};

}  // namespace platform
