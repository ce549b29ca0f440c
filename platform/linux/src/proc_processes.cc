#include "platform/native/proc_processes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/serial_queue.h"

namespace platform::native {

namespace {

using namespace std::chrono_literals;

constexpr auto kScanInterval = 1s;

std::string readSmallFile(const std::filesystem::path& file, std::size_t limit = 64 * 1024) {
  std::ifstream in(file, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::optional<long long> number(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The boot time in seconds since 1970 ("btime" of /proc/stat).
std::optional<long long> bootTime(const std::filesystem::path& proc) {
  std::istringstream lines(readSmallFile(proc / "stat", 1 << 20));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("btime ", 0) == 0) return number(line.substr(6));
  }
  return std::nullopt;
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Key {
  int pid;
  std::optional<std::chrono::system_clock::time_point> start;
  auto operator<=>(const Key&) const = default;
};

Key keyOf(const ProcessInfo& process) { return Key{process.pid, process.startTime}; }

int pidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// One process, with the boot time read by the caller (once for a whole scan).
std::optional<ProcessInfo> readProcessBooted(const std::filesystem::path& proc, int pid,
                                             std::optional<long long> boot) {
  const auto folder = proc / std::to_string(pid);
  const std::string stat = readSmallFile(folder / "stat");
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  if (stat.empty() || close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  // After comm: state(0) ppid(1) ... starttime(19).
  if (values.size() < 20) return std::nullopt;
  ProcessInfo info;
  info.pid = pid;
  info.parentPid = static_cast<int>(number(values[1]).value_or(0));
  const auto open = stat.find('(');
  const std::string comm = open != std::string::npos && open < close ? stat.substr(open + 1, close - open - 1) : "";
  if (auto ticks = number(values[19]); ticks) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (boot && ticksPerSecond > 0) {
      const auto sinceBoot = std::chrono::milliseconds(*ticks * 1000 / ticksPerSecond);
      info.startTime = std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) + sinceBoot;
    }
  }
  std::error_code error;
  auto executable = std::filesystem::read_symlink(folder / "exe", error);
  if (!error) info.executable = executable.string();
  const std::string cmdline = readSmallFile(folder / "cmdline", 4096);
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  info.name = argv0.empty() ? comm : baseName(argv0);
  info.applicationId = !info.executable.empty() ? baseName(info.executable) : info.name;
  return info;
}

}  // namespace

std::optional<ProcessInfo> readProcess(const std::filesystem::path& proc, int pid) {
  return readProcessBooted(proc, pid, bootTime(proc));
}

struct ProcProcesses::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(std::filesystem::path folder) : proc(std::move(folder)) {}

  ~Impl() {
    scanner.shutdown();
    stopWatcher();
  }

  const std::filesystem::path proc;
  base::SerialQueue scanner{"ProcProcesses.scan"};

  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<std::function<void(const ProcessEvent&)>>> observers;
  std::map<Key, ProcessInfo> known;  // as of the last scan
  base::ScopedTask scanTask;

  struct Watch {
    int pid;
    int descriptor;  // -1 when pidfds are unsupported: the scan tells
    std::function<void()> onExit;
  };
  std::map<std::uint64_t, Watch> watches;
  std::thread watcher;
  int wake = -1;

  std::vector<ProcessInfo> scan() {
    std::vector<ProcessInfo> found;
    const auto boot = bootTime(proc);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
      auto pid = number(entry.path().filename().string());
      if (!pid || *pid <= 0) continue;
      if (auto info = readProcessBooted(proc, static_cast<int>(*pid), boot)) found.push_back(std::move(*info));
    }
    return found;
  }

  // One scan: the launches and exits since the last one, told in order.
  void scanOnce() {
    std::map<Key, ProcessInfo> now;
    for (auto& process : scan()) now.emplace(keyOf(process), std::move(process));
    std::vector<ProcessEvent> events;
    std::vector<std::shared_ptr<std::function<void(const ProcessEvent&)>>> handlers;
    std::vector<std::function<void()>> exits;
    {
      std::lock_guard lock(mutex);
      for (const auto& [key, process] : known) {
        if (!now.count(key)) events.push_back({ProcessEvent::Kind::exited, process});
      }
      for (const auto& [key, process] : now) {
        if (!known.count(key)) events.push_back({ProcessEvent::Kind::launched, process});
      }
      known = std::move(now);
      for (const auto& [id, handler] : observers) handlers.push_back(handler);
      // Watches without a pidfd end here.
      for (auto it = watches.begin(); it != watches.end();) {
        const int pid = it->second.pid;
        const bool alive = std::any_of(known.begin(), known.end(), [&](const auto& k) { return k.first.pid == pid; });
        if (it->second.descriptor < 0 && !alive) {
          exits.push_back(std::move(it->second.onExit));
          it = watches.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& event : events) {
      for (const auto& handler : handlers) (*handler)(event);
    }
    for (auto& onExit : exits) onExit();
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

ProcProcesses::ProcProcesses(std::filesystem::path proc) : impl_(std::make_shared<Impl>(std::move(proc))) {}

ProcProcesses::~ProcProcesses() = default;

std::vector<ProcessInfo> ProcProcesses::running() { return impl_->scan(); }

std::optional<ProcessInfo> ProcProcesses::process(int pid) {
  if (pid <= 0) return std::nullopt;
  return readProcess(impl_->proc, pid);
}

Subscription ProcProcesses::observe(std::function<void(const ProcessEvent& event)> handler) {
  std::uint64_t id = 0;
  bool first = false;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    first = impl_->observers.empty();
    impl_->observers.emplace(id, std::make_shared<std::function<void(const ProcessEvent&)>>(std::move(handler)));
  }
  if (first) {
    // What runs now is the baseline: only later changes are told.
    auto baseline = impl_->scan();
    std::lock_guard lock(impl_->mutex);
    impl_->known.clear();
    for (auto& process : baseline) impl_->known.emplace(keyOf(process), std::move(process));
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
