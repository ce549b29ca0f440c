#include "trace.h"

#include <cstdio>
#include <cstdlib>

namespace kestrel {

Trace& Trace::instance() {
  static Trace* trace = new Trace();  // never destroyed: library threads may trace at exit
  return *trace;
}

void Trace::switchFileLocked() {
  const char* path = std::getenv("KESTREL_TRACE");
  const std::string current = path ? path : "";
  if (current == path_) return;
  path_ = current;
  entries_.clear();
  countedFrom_ = 0;
}

void Trace::record(std::string entry) {
  std::lock_guard lock(mutex_);
  switchFileLocked();
  entries_.emplace_back(std::move(entry), 0);
  countedFrom_ = entries_.size();
  flushLocked();
}

void Trace::count(const char* name) {
  std::lock_guard lock(mutex_);
  // Audio and video calls interleave: each name has its own entry since
  // the last other entry.
  for (std::size_t i = countedFrom_; i < entries_.size(); ++i) {
    if (entries_[i].first != name) continue;
    // The file follows the count now and then, so a reader sees media arrive.
    if (++entries_[i].second % 50 == 0) flushLocked();
    return;
  }
  entries_.emplace_back(name, 1);
  flushLocked();
}

void Trace::flushLocked() {
  if (path_.empty()) return;
  const std::string temporary = path_ + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "we");
  if (!file) return;
  for (const auto& [entry, count] : entries_) {
    if (count > 1) {
      std::fprintf(file, "%s x%llu\n", entry.c_str(), static_cast<unsigned long long>(count));
    } else {
      std::fprintf(file, "%s\n", entry.c_str());
    }
  }
  if (std::fclose(file) == 0) std::rename(temporary.c_str(), path_.c_str());
}

}  // namespace kestrel
