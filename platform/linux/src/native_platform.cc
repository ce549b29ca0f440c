#include "platform/native/native_platform.h"

namespace platform::native {

Platform create(const Options&) { return Platform{}; }

}  // namespace platform::native
