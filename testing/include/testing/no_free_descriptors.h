#pragma once
// NoFreeDescriptors: while the object lives, the process can open no new
// file descriptor (its soft RLIMIT_NOFILE sits at the lowest free one), so
// whatever opens a socket, a pipe or an eventfd meanwhile fails with EMFILE,
// as on a machine out of descriptors. Descriptors already open stay usable.
// For a short, single step of a test: every thread of the process is
// limited, so keep other threads idle meanwhile.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qmtest {

class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    if (::getrlimit(RLIMIT_NOFILE, &previous_) != 0) return;
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free one
    if (lowestFree < 0) return;
    ::close(lowestFree);
    rlimit limited = previous_;
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    applied_ = ::setrlimit(RLIMIT_NOFILE, &limited) == 0;
  }
  ~NoFreeDescriptors() {
    if (applied_) ::setrlimit(RLIMIT_NOFILE, &previous_);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

  // False when the limit could not be set (the test should then fail).
  bool applied() const { return applied_; }

 private:
  rlimit previous_{};
  bool applied_ = false;
};

}  // namespace qmtest
