#include "x11_pointer.h"

#include "xlib.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "x11_key_events.h"

namespace platform::native {

struct XTestPointer::Impl {
  std::mutex mutex;
  std::string displayName;
  Display* display = nullptr;  // synthetic events and queries, under the mutex
  std::shared_ptr<X11KeyEvents> events;  // raw motion, on its thread
  std::uint64_t handler = 0;
  int opcode = 0;
  std::set<int> syntheticDevices;  // the XTest slave devices
  std::atomic<std::int64_t> lastMovement{0};  // steady clock, nanoseconds
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool watching = false;

  base::Status connectLocked() {
    if (display) return {};
    XInitThreads();
    display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return base::failure("x11.unavailable", "There is no X display for the pointer");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
      XCloseDisplay(display);
      display = nullptr;
      return base::failure("pointer.unsupported", "The X server does not offer synthetic pointer events (XTest)");
    }
    return {};
  }

  void watch() {
    if (!events->available()) return;
    auto status = events->run([this](Display* d) -> base::Status {
      int event = 0, error = 0;
      if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) {
        return base::failure("pointer.unsupported", "no XInput");
      }
      int count = 0;
      XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
      for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlavePointer && std::strstr(devices[i].name, "XTEST")) {
          syntheticDevices.insert(devices[i].deviceid);
        }
      }
      XIFreeDeviceInfo(devices);
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XISetMask(bits, XI_RawMotion);
      XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
      XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
      XFlush(d);
      return {};
    });
    if (!status) return;
    watching = true;
    handler = events->addHandler([this](Display*, XEvent& event) {
      if (event.type != GenericEvent || event.xcookie.extension != opcode || !event.xcookie.data) return;
      if (event.xcookie.evtype != XI_RawMotion) return;
      auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
      if (syntheticDevices.count(raw->sourceid)) return;
      lastMovement = std::chrono::steady_clock::now().time_since_epoch().count();
    });
  }
};

XTestPointer::XTestPointer(const std::string& display) : impl_(std::make_shared<Impl>()) {
  impl_->displayName = display;
  impl_->events = std::make_shared<X11KeyEvents>(display);
  impl_->watch();
}

XTestPointer::~XTestPointer() {
  if (impl_->watching) impl_->events->removeHandler(impl_->handler);
  impl_->events.reset();
  if (impl_->display) XCloseDisplay(impl_->display);
}

std::optional<AXPoint> XTestPointer::location() const {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->connectLocked()) return std::nullopt;
  Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(impl_->display, DefaultRootWindow(impl_->display), &root, &child, &rootX, &rootY, &x, &y, &mask)) {
    return std::nullopt;
  }
  return AXPoint{static_cast<double>(rootX), static_cast<double>(rootY)};
}

base::Status XTestPointer::moveTo(AXPoint point) {
  std::lock_guard lock(impl_->mutex);
  if (auto status = impl_->connectLocked(); !status) return status;
  XTestFakeMotionEvent(impl_->display, -1, static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)),
                       CurrentTime);
  XSync(impl_->display, False);
  return {};
}

base::Status XTestPointer::press(PointerButton, AXPoint point) {
  if (auto status = moveTo(point); !status) return status;
  std::lock_guard lock(impl_->mutex);
  XTestFakeButtonEvent(impl_->display, 1, True, CurrentTime);
  XSync(impl_->display, False);
  return {};
}

base::Status XTestPointer::release(PointerButton, AXPoint point) {
  if (auto status = moveTo(point); !status) return status;
  std::lock_guard lock(impl_->mutex);
  XTestFakeButtonEvent(impl_->display, 1, False, CurrentTime);
  XSync(impl_->display, False);
  return {};
}

std::optional<std::chrono::steady_clock::duration> XTestPointer::timeSinceLastMovement() const {
  if (!impl_->watching) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  std::int64_t last = impl_->lastMovement;
  // Without a movement since the watch began, the user has been idle at least that long.
  auto since = last == 0 ? impl_->started : std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last));
  return now - since;
}

}  // namespace platform::native

#include "platform/native/x11_pointer.h"

namespace platform::native {

std::shared_ptr<SyntheticPointer> createX11Pointer(const std::string& display) {
  return std::make_shared<XTestPointer>(display);
}

}  // namespace platform::native
