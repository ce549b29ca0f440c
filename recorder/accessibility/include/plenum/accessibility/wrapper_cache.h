#pragma once
// WrapperCache: one wrapper per accessibility element, so that repeated
// searches of an application reuse its wrappers. Keyed by the element's
// identity (on Linux its bus name and object path). Bounded: past its
// capacity the least recently used wrapper goes; wrappers of applications
// that have exited (their process gone or replaced) are dropped first.
// Thread-safe.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ax_element.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

class WrapperCache {
 public:
  struct Stats {
    std::int64_t hits = 0;
    std::int64_t misses = 0;
    std::size_t size = 0;
    bool operator==(const Stats&) const = default;
  };

  WrapperCache(AxToolkit& toolkit, std::size_t capacity);
  ~WrapperCache();

  std::shared_ptr<AXUIWrapper> cachedWrapper(const platform::AXElement& element);
  // Empties the cache and its counters.
  void clear();
  Stats stats() const;
  // Drops the wrappers of applications that are gone.
  void dropExitedApplications();
  // Drops the wrappers of one process.
  void dropApplication(int pid);
  // The statistics as printed lines.
  void printStats() const;

 private:
  struct Entry {
    std::shared_ptr<AXUIWrapper> wrapper;
    int pid = 0;
    std::int64_t startTime = 0;
    std::list<platform::AXElement>::iterator recent;
  };
  bool exited(const Entry& entry) const;
  void dropWhere(const std::function<bool(const Entry&)>& gone);

  AxToolkit& toolkit_;
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<platform::AXElement, Entry> entries_;
  std::list<platform::AXElement> recent_;  // most recently used first
  std::int64_t hits_ = 0;
  std::int64_t misses_ = 0;
  std::int64_t missesSinceSweep_ = 0;
};

}  // namespace plenum
