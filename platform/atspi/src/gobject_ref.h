#pragma once
// GObjectRef: owns one reference on a GObject (an AT-SPI interface or
// accessible) and drops it at the end of its scope. Internal to
// platform_atspi.

#include <glib-object.h>

namespace platform::native {

template <class T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* o) : object(o) {}
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  T* get() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

}  // namespace platform::native
