#pragma once
// The stand-in library's trace: one entry per call it received or made, in
// the order they happened, kept in memory and, when KESTREL_TRACE names a
// file, rewritten there after every entry (one entry a line). When
// KESTREL_TRACE names another file than before, the trace starts afresh. Media calls
// come at frame rate: those of one name between two other entries collapse
// into a single entry with a count ("on_audio_data x250"), however they
// interleave with media calls of other names. Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class Trace {
 public:
  static Trace& instance();

  void record(std::string entry);
  // A media call: counted into its name's entry since the last other entry.
  void count(const char* name);

 private:
  Trace() = default;
  void switchFileLocked();
  void flushLocked();

  std::mutex mutex_;
  std::string path_;
  std::vector<std::pair<std::string, std::uint64_t>> entries_;
  std::size_t countedFrom_ = 0;  // first entry that may collapse
};

}  // namespace kestrel
