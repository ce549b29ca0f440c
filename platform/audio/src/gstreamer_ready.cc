#include "platform/native/gstreamer_ready.h"

#include <gst/gst.h>

#include <mutex>

namespace platform::native {

bool gstreamerReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr); });
  return ready;
}

}  // namespace platform::native
