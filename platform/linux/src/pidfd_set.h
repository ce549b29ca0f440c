#pragma once
// PidfdSet: a pidfd for each process of a set, all in one epoll set, so
// that the processes that ended are learnt with one epoll_wait whatever the
// number of processes. Its descriptors take at most half the soft limit of
// open files (read at each add), so that the rest of the program can still
// open files when the machine runs many processes. Not thread-safe: its
// owner guards it.

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace platform::native {

class PidfdSet {
 public:
  PidfdSet();
  ~PidfdSet();
  PidfdSet(const PidfdSet&) = delete;
  PidfdSet& operator=(const PidfdSet&) = delete;

  enum class Added {
    watching,     // the process runs: its end shows in takeEnded()
    ended,        // it has ended already (not reaped yet): not added
    noProcess,    // no process has that pid (none, or a thread has it)
    unavailable,  // no pidfd for it: see lastError()
  };
  // Opens a pidfd for the process with that pid (again when it is there).
  Added add(int pid);
  void remove(int pid);
  void clear();
  // The processes of the set that ended since, taken out of it.
  std::vector<int> takeEnded();
  std::size_t size() const { return descriptors_.size(); }
  // The errno of the last add() that was unavailable (EMFILE when the
  // set is at its share of the open files).
  int lastError() const { return lastError_; }

 private:
  int epoll_ = -1;
  int lastError_ = 0;
  std::unordered_map<int, int> descriptors_;  // pid → pidfd
};

}  // namespace platform::native
