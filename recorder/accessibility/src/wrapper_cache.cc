#include "plenum/accessibility/wrapper_cache.h"

#include <cstdio>

#include "platform/processes.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

namespace {
// How many misses pass between two sweeps for exited applications.
constexpr std::int64_t kSweepEvery = 256;

std::int64_t startTimeOf(const platform::ProcessInfo& process) {
  return process.startTime ? process.startTime->time_since_epoch().count() : 0;
}
}  // namespace

WrapperCache::WrapperCache(AxToolkit& toolkit, std::size_t capacity)
    : toolkit_(toolkit), capacity_(std::max<std::size_t>(capacity, 1)) {}

WrapperCache::~WrapperCache() = default;

bool WrapperCache::exited(const Entry& entry) const {
  const auto& processes = toolkit_.services().processes;
  if (!processes || entry.pid <= 0) return false;
  auto process = processes->process(entry.pid);
  return !process || startTimeOf(*process) != entry.startTime;
}

void WrapperCache::dropWhere(const std::function<bool(const Entry&)>& gone) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (gone(it->second)) {
      recent_.erase(it->second.recent);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<AXUIWrapper> WrapperCache::cachedWrapper(const platform::AXElement& element) {
  std::shared_ptr<AXUIWrapper> wrapper;
  bool hit = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(element); it != entries_.end()) {
      recent_.splice(recent_.begin(), recent_, it->second.recent);
      ++hits_;
      wrapper = it->second.wrapper;
      hit = true;
    }
  }
  if (!wrapper) {
    wrapper = toolkit_.newWrapper(element);
    Entry entry{wrapper, 0, 0, {}};
    if (auto pid = element.pid(); pid.ok()) entry.pid = *pid;
    if (const auto& processes = toolkit_.services().processes; processes && entry.pid > 0) {
      if (auto process = processes->process(entry.pid)) entry.startTime = startTimeOf(*process);
    }
    std::lock_guard lock(mutex_);
    ++misses_;
    if (auto it = entries_.find(element); it != entries_.end()) {
      wrapper = it->second.wrapper;  // another thread stored one first
    } else {
      if (++missesSinceSweep_ >= kSweepEvery || entries_.size() >= capacity_) {
        missesSinceSweep_ = 0;
        dropWhere([this](const Entry& e) { return exited(e); });
      }
      while (entries_.size() >= capacity_) {
        entries_.erase(recent_.back());
        recent_.pop_back();
      }
      recent_.push_front(element);
      entry.recent = recent_.begin();
      entries_.emplace(element, std::move(entry));
    }
  }
  if (toolkit_.scraping().debugLogElementIdentities()) {
    toolkit_.print(std::string(hit ? "[Cache HIT] " : "[Cache MISS] ") + std::to_string(element.hash()) +
                   " - role: " + wrapper->role().value_or("<nil>") + ", title: " + wrapper->title().value_or("<nil>"));
  }
  return wrapper;
}

void WrapperCache::clear() {
  std::unordered_map<platform::AXElement, Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
    recent_.clear();
    hits_ = 0;
    misses_ = 0;
    missesSinceSweep_ = 0;
  }
}

WrapperCache::Stats WrapperCache::stats() const {
  std::lock_guard lock(mutex_);
  return Stats{hits_, misses_, entries_.size()};
}

void WrapperCache::dropExitedApplications() {
  std::lock_guard lock(mutex_);
  dropWhere([this](const Entry& e) { return exited(e); });
}

void WrapperCache::dropApplication(int pid) {
  std::lock_guard lock(mutex_);
  dropWhere([pid](const Entry& e) { return e.pid == pid; });
}

void WrapperCache::printStats() const {
  Stats s = stats();
  std::int64_t total = s.hits + s.misses;
  double rate = total > 0 ? static_cast<double>(s.hits) / static_cast<double>(total) * 100.0 : 0.0;
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%.2f", rate);
  toolkit_.print("\n=== AXUIWrapper Cache Statistics ===");
  toolkit_.print("Cache size: " + std::to_string(s.size) + " elements");
  toolkit_.print("Cache hits: " + std::to_string(s.hits));
  toolkit_.print("Cache misses: " + std::to_string(s.misses));
  toolkit_.print("Total accesses: " + std::to_string(total));
  toolkit_.print(std::string("Hit rate: ") + rateText + "%");
  toolkit_.print("=====================================\n");
}

}  // namespace plenum
