#include "platform/native/proc_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/serial_queue.h"
#include "open_file_limit.h"
#include "pidfd_set.h"

namespace platform::native {

namespace {

using namespace std::chrono_literals;

constexpr auto kScanInterval = 1s;
constexpr auto kSettling = 2s;
// The longest the table goes without listing /proc while the task counts
// stand still (see TaskCounts).
constexpr auto kListingAtLeastEvery = 30s;
// How many pids one refresh may probe (new pids, and processes added last
// that may have ended) before listing /proc is the cheaper way: a probe
// costs about what three listed processes cost, so the budget grows with
// the table.
constexpr long long kLeastProbes = 256;
long long probeBudget(std::size_t processes) {
  return std::max<long long>(kLeastProbes, static_cast<long long>(processes / 3));
}
// How many of the processes added last are kept for looking at the ones
// that ended; an end not found among them costs a listing.
constexpr std::size_t kRecentKept = 2048;

// Reads up to `limit` bytes of a small file with plain system calls (no
// stream, no buffer the size of the limit): /proc's files are read this way
// for every process that starts. Empty when it cannot be read.
std::string readSmallFile(const char* file, std::size_t limit = 64 * 1024) {
  const int descriptor = ::open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return {};
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    const ssize_t got = ::read(descriptor, buffer, std::min(sizeof buffer, limit - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return text;
}

std::string readSmallFile(const std::filesystem::path& file, std::size_t limit = 64 * 1024) {
  return readSmallFile(file.c_str(), limit);
}

std::optional<long long> number(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The space-separated fields of `text` after position `after` (npos: from
// the start), each a view into `text`; at most `count`.
std::vector<std::string_view> spaceFields(std::string_view text, std::size_t after, std::size_t count) {
  std::vector<std::string_view> fields;
  std::size_t at = after == std::string_view::npos ? 0 : after + 1;
  while (fields.size() < count) {
    at = text.find_first_not_of(" \n", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    fields.push_back(text.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The boot time in seconds since 1970 ("btime" of /proc/stat).
std::optional<long long> bootTime(const std::filesystem::path& proc) {
  std::istringstream lines(readSmallFile(proc / "stat", 1 << 20));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("btime ", 0) == 0) return number(line.substr(6));
  }
  return std::nullopt;
}

// What tells, at the cost of two small reads, that a process may have
// started or ended: the last pid handed out (fourth field of /proc/loadavg)
// and the number of processes, which /proc gives as its own link count (one
// link per process, threads not counted; in a fixture folder, one per pid
// folder). Threads move the last pid but not the count: a moved pid leads to
// a probe of the pids handed out since (see ProcProcesses::Impl::processesStartedIn),
// and only a process among them, or (without pidfds, see ProcProcesses::
// Impl::tracking) a count that moved, to a listing. (In a pid namespace the
// count is the whole machine's: without pidfds, a change elsewhere costs a
// listing.)
struct TaskCounts {
  long long lastPid = 0;
  long long processes = 0;
  bool operator==(const TaskCounts&) const = default;
};

std::optional<TaskCounts> taskCounts(const std::filesystem::path& proc) {
  // "0.20 0.18 0.12 1/80 11206"
  const std::string loadavg = readSmallFile(proc / "loadavg", 256);
  const auto fields = spaceFields(loadavg, std::string::npos, 5);
  if (fields.size() < 5) return std::nullopt;
  auto lastPid = number(fields[4]);
  struct stat folder {};
  if (!lastPid || ::stat(proc.c_str(), &folder) != 0) return std::nullopt;
  return TaskCounts{*lastPid, static_cast<long long>(folder.st_nlink)};
}

bool isProcFileSystem(const std::filesystem::path& proc) {
  struct statfs info {};
  return ::statfs(proc.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int pidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The fields of a process's stat ("pid (comm) state ppid ...", where comm
// may hold spaces and parentheses) after comm: state(0) ppid(1) ...
// starttime(19, in clock ticks since the boot). None when it is cut short.
constexpr std::size_t kStartTicks = 19;
std::optional<std::vector<std::string_view>> statFields(std::string_view stat) {
  const auto close = stat.rfind(')');
  if (stat.empty() || close == std::string_view::npos) return std::nullopt;
  auto values = spaceFields(stat, close, kStartTicks + 1);
  if (values.size() <= kStartTicks) return std::nullopt;
  return values;
}

// One process, with the boot time read by the caller (once for a whole
// scan): its stat, executable link and command line, three small reads.
std::optional<ProcessInfo> readProcessBooted(const std::filesystem::path& proc, int pid,
                                             std::optional<long long> boot) {
  const std::string folder = proc.string() + "/" + std::to_string(pid) + "/";
  const std::string stat = readSmallFile((folder + "stat").c_str(), 4096);
  const auto fields = statFields(stat);
  if (!fields) return std::nullopt;
  const auto& values = *fields;
  const auto close = stat.rfind(')');
  ProcessInfo info;
  info.pid = pid;
  info.parentPid = static_cast<int>(number(values[1]).value_or(0));
  const auto open = stat.find('(');
  const std::string comm = open != std::string::npos && open < close ? stat.substr(open + 1, close - open - 1) : "";
  if (auto ticks = number(values[kStartTicks]); ticks) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (boot && ticksPerSecond > 0) {
      const auto sinceBoot = std::chrono::milliseconds(*ticks * 1000 / ticksPerSecond);
      info.startTime = std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) + sinceBoot;
    }
  }
  char target[PATH_MAX];
  const ssize_t length = ::readlink((folder + "exe").c_str(), target, sizeof target);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target) info.executable.assign(target, length);
  const std::string cmdline = readSmallFile((folder + "cmdline").c_str(), 4096);
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  info.name = argv0.empty() ? comm : baseName(argv0);
  info.applicationId = !info.executable.empty() ? baseName(info.executable) : info.name;
  return info;
}

}  // namespace

std::optional<ProcessInfo> readProcess(const std::filesystem::path& proc, int pid) {
  return readProcessBooted(proc, pid, bootTime(proc));
}

std::optional<std::chrono::nanoseconds> runningFor(const std::filesystem::path& proc, int pid) {
  if (pid <= 0) return std::nullopt;
  const std::string stat = readSmallFile(proc / std::to_string(pid) / "stat", 4096);
  const auto fields = statFields(stat);
  const auto ticks = fields ? number((*fields)[kStartTicks]) : std::nullopt;
  static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  if (!ticks || *ticks < 0 || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const nanoseconds started = seconds(*ticks / ticksPerSecond) +
                              nanoseconds((*ticks % ticksPerSecond) * 1'000'000'000 / ticksPerSecond);
  const nanoseconds sinceBoot = seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
  return std::max(sinceBoot - started, nanoseconds::zero());
}

struct ProcProcesses::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Options options)
      : log(std::move(options.log)),
        applicationName(std::move(options.applicationName)),
        proc(std::move(options.proc)),
        procFileSystem(isProcFileSystem(proc)),
        tracking(options.livePids.value_or(procFileSystem)) {
    if (tracking) raiseOpenFileLimit();
  }

  ~Impl() {
    scanner.shutdown();
    stopWatcher();
  }

  const std::shared_ptr<SystemLog> log;
  const std::string applicationName;
  const std::filesystem::path proc;
  // Whether `proc` is this machine's /proc (else a fixture folder).
  const bool procFileSystem;
  base::SerialQueue scanner{"ProcProcesses.scan"};

  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<std::function<void(const ProcessEvent&)>>> observers;
  base::ScopedTask scanTask;

  // The process table as of the last refresh, by pid; every question and
  // the observers' scan share it. Guarded by `refreshing`, which also keeps
  // refreshes (and the order of the events they tell) one at a time.
  std::mutex refreshing;
  std::map<int, ProcessInfo> table;
  // Pids first seen less than kSettling after they started: they may still
  // be between fork and exec, so their executable is read again.
  std::set<int> settling;
  std::optional<long long> boot;
  bool bootRead = false;
  // The counts the table stands for (read at the last refresh), and when
  // /proc was last listed.
  std::optional<TaskCounts> following;
  std::chrono::steady_clock::time_point listedWhen;
  // The pids added last, oldest first (some may have left the table).
  std::deque<int> recent;
  // While `tracking`, a pidfd for every process of the table: the ones
  // that ended are learnt from them, and the task counts only tell of
  // launches. Without (pidfds unavailable, or a fixture folder), the ended
  // processes are found from the counts (see followLocked) and listings.
  bool tracking;
  PidfdSet pidfds;
  // Set when tracking stops: the next refresh lists /proc, as the counts
  // followed so far did not account for the ends.
  bool listNext = false;

  struct Watch {
    int pid;
    int descriptor;  // -1 when pidfds are unsupported: the scan tells
    std::function<void()> onExit;
  };
  std::map<std::uint64_t, Watch> watches;
  std::thread watcher;
  int wake = -1;

  // The pids /proc lists now, ascending: one directory read, nothing opened
  // per process.
  std::vector<int> listPids() const {
    std::vector<int> pids;
    DIR* folder = ::opendir(proc.c_str());
    if (!folder) return pids;
    while (const dirent* entry = ::readdir(folder)) {
      const char* name = entry->d_name;
      if (name[0] < '1' || name[0] > '9') continue;
      if (auto pid = number(name); pid && *pid > 0 && *pid <= INT32_MAX) pids.push_back(static_cast<int>(*pid));
    }
    ::closedir(folder);
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  // Whether a process (not a thread) has that pid: for /proc, whether a
  // pidfd opens (a thread gives EINVAL, or ENOENT on newer kernels; a pid
  // not in use ESRCH; a process that ended but is not yet reaped still
  // counts, as /proc lists it); in a fixture folder, whether it has a pid
  // folder. Empty when it cannot tell.
  std::optional<bool> isProcess(int pid) const {
    if (!procFileSystem) {
      std::error_code error;
      return std::filesystem::is_directory(proc / std::to_string(pid), error);
    }
    const int descriptor = pidfdOpen(pid);
    if (descriptor >= 0) {
      ::close(descriptor);
      return true;
    }
    if (errno == EINVAL || errno == ESRCH || errno == ENOENT) return false;
    return std::nullopt;
  }

  // Whether a process of the table still has its pid (one that ended but is
  // not yet reaped still counts).
  std::optional<bool> stillThere(int pid) const {
    if (!procFileSystem) return isProcess(pid);
    if (::kill(pid, 0) == 0 || errno == EPERM) return true;
    if (errno == ESRCH) return false;
    return std::nullopt;
  }

  // The processes that run now with a pid in (after, last]: pids are handed
  // out in rising order, so every task started since `after` was read has
  // one there. Empty when that cannot be told this way (the pids wrapped,
  // the range is long, a probe failed): the caller lists /proc.
  std::optional<std::vector<int>> processesStartedIn(long long after, long long last, long long& budget) const {
    std::vector<int> started;
    if (last < after || last - after > budget) return std::nullopt;
    budget -= last - after;
    for (long long pid = after + 1; pid <= last; ++pid) {
      auto process = isProcess(static_cast<int>(pid));
      if (!process) return std::nullopt;
      if (*process) started.push_back(static_cast<int>(pid));
    }
    return started;
  }

  // Reads a process first seen now into the table, and tells its launch.
  void add(int pid, std::vector<ProcessEvent>& events) {
    if (auto info = readProcessBooted(proc, pid, boot)) insert(std::move(*info), events);
  }

  // Puts a process just read into the table, and tells its launch; while
  // tracking, not one that has ended already (its pidfd tells).
  void insert(ProcessInfo info, std::vector<ProcessEvent>& events) {
    const int pid = info.pid;
    if (tracking) {
      switch (pidfds.add(pid)) {
        case PidfdSet::Added::watching:
          break;
        case PidfdSet::Added::ended:
        case PidfdSet::Added::noProcess:
          return;
        case PidfdSet::Added::unavailable:
          stopTracking();
          break;
      }
    }
    if (young(info)) settling.insert(pid);
    events.push_back({ProcessEvent::Kind::launched, info});
    table.insert_or_assign(pid, std::move(info));
    recent.push_back(pid);
    if (recent.size() > kRecentKept) recent.pop_front();
  }

  // Takes a process that ended out of the table, and tells its exit; the
  // entry after it.
  std::map<int, ProcessInfo>::iterator remove(std::map<int, ProcessInfo>::iterator entry,
                                              std::vector<ProcessEvent>& events) {
    events.push_back({ProcessEvent::Kind::exited, std::move(entry->second)});
    settling.erase(entry->first);
    if (tracking) pidfds.remove(entry->first);
    return table.erase(entry);
  }

  // Takes the processes whose pidfd says they ended out of the table.
  void takeEndedLocked(std::vector<ProcessEvent>& events) {
    for (int pid : pidfds.takeEnded()) {
      if (auto entry = table.find(pid); entry != table.end()) remove(entry, events);
    }
  }

  // Pidfds cannot be had (for this process or any): the ended processes
  // are found from the counts and listings from now on, starting with a
  // listing at the next refresh. Said once in the log.
  void stopTracking() {
    const std::string message = std::string("Ended processes are found by listing /proc: no pidfd for a process (") +
                                std::strerror(pidfds.lastError()) + ")";
    if (log) {
      log->write(LogLevel::warning, applicationName, "Processes", message);
    } else {
      std::fprintf(stderr, "%s\n", message.c_str());
    }
    pidfds.clear();
    tracking = false;
    listNext = true;
  }

  // A pid of the table that was handed out since the last refresh: the
  // process that has it now replaces the table's, which ended, unless it is
  // the same one (the same start time: the last refresh saw it start just
  // after reading the counts). The entry after it.
  std::map<int, ProcessInfo>::iterator renew(std::map<int, ProcessInfo>::iterator entry,
                                             std::vector<ProcessEvent>& events) {
    auto now = readProcessBooted(proc, entry->first, boot);
    if (now && now->startTime && now->startTime == entry->second.startTime) return std::next(entry);
    auto next = remove(entry, events);
    if (now) insert(std::move(*now), events);
    return next;
  }

  // Brings the table up to date without listing /proc, from the counts read
  // now and at the last refresh: the processes started since are the live
  // ones among the pids handed out since. While tracking, that is all (the
  // pidfds tell the ends, whatever the counts say: in a pid namespace they
  // are the whole machine's). Otherwise the number that ended is the old
  // count plus those minus the new count, and they are looked for among the
  // processes added last (on a busy machine, short-lived ones such as a
  // build's), within the probe budget. False when that does not account for
  // every change (the pids wrapped or went far; untracked, an old process
  // ended or the count is not this table's): the caller lists /proc.
  bool followLocked(const TaskCounts& before, const TaskCounts& now, std::vector<ProcessEvent>& events) {
    long long budget = probeBudget(table.size());
    auto started = processesStartedIn(before.lastPid, now.lastPid, budget);
    if (!started) return false;
    std::vector<std::map<int, ProcessInfo>::iterator> gone;
    // While tracking, the pidfds told the ends already.
    if (!tracking) {
      long long ended = before.processes + static_cast<long long>(started->size()) - now.processes;
      if (ended < 0) return false;
      for (auto pid = recent.rbegin(); ended > 0 && budget > 0 && pid != recent.rend(); ++pid) {
        auto entry = table.find(*pid);
        if (entry == table.end() || std::find(gone.begin(), gone.end(), entry) != gone.end()) continue;
        --budget;
        auto there = stillThere(*pid);
        if (!there) return false;
        if (*there) continue;
        gone.push_back(entry);
        --ended;
      }
      if (ended > 0) return false;
    }
    for (auto entry : gone) remove(entry, events);
    for (int pid : *started) {
      if (auto entry = table.find(pid); entry != table.end()) {
        renew(entry, events);
      } else {
        add(pid, events);
      }
    }
    return true;
  }

  static bool young(const ProcessInfo& process) {
    return process.startTime && std::chrono::system_clock::now() - *process.startTime < kSettling;
  }

  // Brings the table up to date: only processes not seen before are read
  // (their stat, executable link and command line), and those that ended
  // are gone. /proc is listed only when the counts do not account for the
  // changes (see followLocked), and at least every kListingAtLeastEvery.
  // Pids are handed out in rising order up to a limit in the millions, so a
  // pid that exits and comes back within one refresh would need the whole
  // range to wrap in that time. Launches and exits go to the observers on
  // the scanner's queue, in order. Called with `refreshing` held.
  void refreshLocked() {
    if (!bootRead) {
      boot = bootTime(proc);
      bootRead = true;
    }
    std::vector<ProcessEvent> events;
    if (tracking) takeEndedLocked(events);
    // While the counts account for every change, the table follows them
    // at the cost of a few small reads whatever the number of processes.
    const auto counts = taskCounts(proc);
    const auto now = std::chrono::steady_clock::now();
    // (followLocked changes nothing when it cannot follow.)
    const bool followed = !listNext && counts && following && now - listedWhen < kListingAtLeastEvery &&
                          followLocked(*following, *counts, events);
    const auto before = following;
    following = counts;  // read before the listing: a change during it shows next time
    if (!followed) {
      listNext = false;
      listedWhen = now;
      std::optional<HandedOut> handedOut;
      if (before && counts) handedOut = HandedOut{before->lastPid, counts->lastPid};
      listLocked(events, handedOut);
    }
    // A young process may have exec'd since it was read: read it again, and
    // tell its new program as a launch.
    for (auto pid = settling.begin(); pid != settling.end();) {
      auto entry = table.find(*pid);
      auto now = entry == table.end() ? std::nullopt : readProcessBooted(proc, *pid, boot);
      if (!now || now->startTime != entry->second.startTime) {
        pid = settling.erase(pid);
        continue;
      }
      if (now->executable != entry->second.executable || now->name != entry->second.name) {
        entry->second = *now;
        events.push_back({ProcessEvent::Kind::launched, std::move(*now)});
      }
      pid = young(entry->second) ? std::next(pid) : settling.erase(pid);
    }
    tell(std::move(events));
  }

  // Pids handed out since the last refresh: after `after` up to `last`,
  // over the top of the range and from its start when the pids wrapped.
  struct HandedOut {
    long long after = 0;
    long long last = 0;
    bool contains(int pid) const {
      return after <= last ? pid > after && pid <= last : pid > after || pid <= last;
    }
  };

  // Lists /proc: pids no longer there ended, pids not in the table started,
  // and a pid of the table handed out again since the last refresh (see
  // `renew`) belongs to another process now.
  void listLocked(std::vector<ProcessEvent>& events, const std::optional<HandedOut>& handedOut) {
    const std::vector<int> pids = listPids();
    auto it = table.begin();
    for (int pid : pids) {
      while (it != table.end() && it->first < pid) it = remove(it, events);
      if (it != table.end() && it->first == pid) {
        it = handedOut && handedOut->contains(pid) ? renew(it, events) : std::next(it);
        continue;
      }
      // Goes in before `it`, which stays the next entry.
      add(pid, events);
    }
    while (it != table.end()) it = remove(it, events);
  }

  // Hands the events to the observers on the scanner's queue, in order.
  void tell(std::vector<ProcessEvent> events) {
    if (events.empty()) return;
    std::vector<std::shared_ptr<std::function<void(const ProcessEvent&)>>> handlers;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, handler] : observers) handlers.push_back(handler);
    }
    if (handlers.empty()) return;
    scanner.async([handlers = std::move(handlers), events = std::move(events)] {
      for (const auto& event : events) {
        for (const auto& handler : handlers) (*handler)(event);
      }
    });
  }

  std::vector<ProcessInfo> running() {
    std::lock_guard lock(refreshing);
    refreshLocked();
    std::vector<ProcessInfo> all;
    all.reserve(table.size());
    for (const auto& [pid, process] : table) all.push_back(process);
    return all;
  }

  // One scan for the observers and the watches without a pidfd.
  void scanOnce() {
    std::vector<std::function<void()>> exits;
    {
      std::lock_guard refresh(refreshing);
      refreshLocked();
      std::lock_guard lock(mutex);
      // Watches without a pidfd end here.
      for (auto it = watches.begin(); it != watches.end();) {
        if (it->second.descriptor < 0 && !table.count(it->second.pid)) {
          exits.push_back(std::move(it->second.onExit));
          it = watches.erase(it);
        } else {
          ++it;
        }
      }
    }
    // After the events this refresh told, which are queued before them.
    if (!exits.empty()) {
      scanner.async([exits = std::move(exits)] {
        for (const auto& onExit : exits) onExit();
      });
    }
  }

  void scheduleScan() {
    std::lock_guard lock(mutex);
    if (observers.empty() && std::none_of(watches.begin(), watches.end(),
                                          [](const auto& w) { return w.second.descriptor < 0; })) {
      scanTask.cancel();
      return;
    }
    if (scanTask.active()) return;
    scanTask = scanner.asyncAfter(kScanInterval, [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->scanOnce();
        self->scheduleScan();
      }
    });
  }

  void startWatcherLocked() {
    if (watcher.joinable()) return;
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return;
    watcher = std::thread([this] { watchLoop(); });
  }

  void poke() {
    std::uint64_t one = 1;
    if (wake >= 0) [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
  }

  void stopWatcher() {
    std::thread thread;
    {
      std::lock_guard lock(mutex);
      thread = std::move(watcher);
      for (auto& [id, watch] : watches) {
        if (watch.descriptor >= 0) ::close(watch.descriptor);
      }
      watches.clear();
    }
    if (thread.joinable()) {
      poke();
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
    if (wake >= 0) ::close(wake);
    wake = -1;
  }

  // Polls the watched pidfds and the wake-up descriptor until the watcher
  // is stopped.
  void watchLoop() {
    for (;;) {
      std::vector<pollfd> descriptors{{wake, POLLIN, 0}};
      std::vector<std::uint64_t> ids{0};
      {
        std::lock_guard lock(mutex);
        if (!watcher.joinable()) return;
        for (const auto& [id, watch] : watches) {
          if (watch.descriptor < 0) continue;
          descriptors.push_back({watch.descriptor, POLLIN, 0});
          ids.push_back(id);
        }
      }
      if (::poll(descriptors.data(), descriptors.size(), -1) < 0 && errno != EINTR) return;
      if (descriptors[0].revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wake, &count, sizeof count);
      }
      std::vector<std::function<void()>> exits;
      {
        std::lock_guard lock(mutex);
        if (!watcher.joinable()) return;
        for (std::size_t i = 1; i < descriptors.size(); ++i) {
          if (!descriptors[i].revents) continue;
          auto it = watches.find(ids[i]);
          if (it == watches.end()) continue;
          ::close(it->second.descriptor);
          exits.push_back(std::move(it->second.onExit));
          watches.erase(it);
        }
      }
      for (auto& onExit : exits) onExit();
    }
  }
};

ProcProcesses::ProcProcesses(std::filesystem::path proc) : ProcProcesses(Options{.proc = std::move(proc)}) {}

ProcProcesses::ProcProcesses(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

ProcProcesses::~ProcProcesses() = default;

std::vector<ProcessInfo> ProcProcesses::running() { return impl_->running(); }

std::optional<ProcessInfo> ProcProcesses::process(int pid) {
  if (pid <= 0) return std::nullopt;
  return readProcess(impl_->proc, pid);
}

std::optional<std::chrono::nanoseconds> ProcProcesses::runningFor(int pid) { return native::runningFor(impl_->proc, pid); }

Subscription ProcProcesses::observe(std::function<void(const ProcessEvent& event)> handler) {
  std::uint64_t id = 0;
  {
    // What runs now is the baseline: only later changes are told.
    std::lock_guard refresh(impl_->refreshing);
    impl_->refreshLocked();
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    impl_->observers.emplace(id, std::make_shared<std::function<void(const ProcessEvent&)>>(std::move(handler)));
  }
  impl_->scheduleScan();
  return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
    auto impl = weak.lock();
    if (!impl) return;
    {
      std::lock_guard lock(impl->mutex);
      impl->observers.erase(id);
    }
    impl->scheduleScan();
  });
}

Subscription ProcProcesses::watchExit(int pid, std::function<void()> onExit) {
  const int descriptor = pid > 0 ? pidfdOpen(pid) : -1;
  if (descriptor < 0 && (pid <= 0 || errno == ESRCH || !process(pid))) {
    impl_->scanner.async([onExit = std::move(onExit)] { onExit(); });
    return Subscription();
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    impl_->watches.emplace(id, Impl::Watch{pid, descriptor, std::move(onExit)});
    if (descriptor >= 0) impl_->startWatcherLocked();
  }
  if (descriptor >= 0) {
    impl_->poke();
  } else {
    impl_->scheduleScan();
  }
  return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
    auto impl = weak.lock();
    if (!impl) return;
    std::lock_guard lock(impl->mutex);
    auto it = impl->watches.find(id);
    if (it == impl->watches.end()) return;
    if (it->second.descriptor >= 0) ::close(it->second.descriptor);
    impl->watches.erase(it);
    impl->poke();
  });
}

}  // namespace platform::native
