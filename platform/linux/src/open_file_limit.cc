#include "open_file_limit.h"

#include <sys/resource.h>

namespace platform::native {

void raiseOpenFileLimit() {
  [[maybe_unused]] static const bool raised = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }();
}

}  // namespace platform::native
