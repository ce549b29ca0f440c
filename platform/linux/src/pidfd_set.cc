#include "pidfd_set.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform::native {

namespace {

// How many descriptors the set may hold: half the soft limit of open files.
std::size_t pidfdShare() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX / 2;
  return static_cast<std::size_t>(limit.rlim_cur / 2);
}

}  // namespace

PidfdSet::PidfdSet() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) lastError_ = errno;
}

PidfdSet::~PidfdSet() {
  clear();
  if (epoll_ >= 0) ::close(epoll_);
}

PidfdSet::Added PidfdSet::add(int pid) {
  if (epoll_ < 0) return Added::unavailable;
  remove(pid);
  if (descriptors_.size() >= pidfdShare()) {
    lastError_ = EMFILE;
    return Added::unavailable;
  }
  // The descriptor is closed on exec (pidfd_open always sets the flag).
  const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) {
    // A thread's pid gives EINVAL (ENOENT on newer kernels); a pid not in
    // use ESRCH.
    if (errno == ESRCH || errno == EINVAL || errno == ENOENT) return Added::noProcess;
    lastError_ = errno;
    return Added::unavailable;
  }
  // Readable once the process has ended, even before it is reaped.
  pollfd ended{descriptor, POLLIN, 0};
  if (::poll(&ended, 1, 0) > 0) {
    ::close(descriptor);
    return Added::ended;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = static_cast<std::uint64_t>(pid);
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) != 0) {
    lastError_ = errno;
    ::close(descriptor);
    return Added::unavailable;
  }
  descriptors_.emplace(pid, descriptor);
  return Added::watching;
}

void PidfdSet::remove(int pid) {
  auto entry = descriptors_.find(pid);
  if (entry == descriptors_.end()) return;
  // Taken out explicitly: a child between fork and exec still holds a copy,
  // which would keep the registration after close().
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry->second, nullptr);
  ::close(entry->second);
  descriptors_.erase(entry);
}

void PidfdSet::clear() {
  for (const auto& [pid, descriptor] : descriptors_) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
    ::close(descriptor);
  }
  descriptors_.clear();
}

std::vector<int> PidfdSet::takeEnded() {
  std::vector<int> ended;
  if (epoll_ < 0 || descriptors_.empty()) return ended;
  epoll_event events[64];
  for (;;) {
    const int count = ::epoll_wait(epoll_, events, 64, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    const std::size_t before = ended.size();
    for (int i = 0; i < count; ++i) {
      const int pid = static_cast<int>(events[i].data.u64);
      if (!descriptors_.count(pid)) continue;
      remove(pid);
      ended.push_back(pid);
    }
    if (count < 64 || ended.size() == before) break;
  }
  return ended;
}

}  // namespace platform::native
