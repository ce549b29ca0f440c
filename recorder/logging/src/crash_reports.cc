#include "plenum/logging/crash_reports.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "plenum/utils/format.h"

namespace plenum {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kFolderCapacity = 3072;
constexpr std::size_t kAttributesCapacity = 8192;
constexpr std::size_t kAlternateStackSize = 256 * 1024;
constexpr std::string_view kReportPrefix = "plenum-";
constexpr std::string_view kReportSuffix = ".report";

// Everything the handler reads, prepared outside it. The attribute text
// is double-buffered: a writer fills the spare one and publishes it.
struct Prepared {
  char folder[kFolderCapacity] = {};
  char attributes[2][kAttributesCapacity] = {};
  std::atomic<int> current{0};
  std::atomic<unsigned> counter{0};
  std::atomic<bool> installed{false};
  std::atomic<bool> handling{false};
};

Prepared& prepared() {
  static Prepared* state = new Prepared();  // never destroyed: handlers may run at exit
  return *state;
}

std::mutex& attributesMutex() {
  static std::mutex mutex;
  return mutex;
}

// --- Async-signal-safe output.

struct Out {
  int fd;
  void text(const char* s) { bytes(s, std::strlen(s)); }
  void bytes(const char* s, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, s, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      s += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void number(unsigned long long value, unsigned base = 10) {
    char digits[32];
    std::size_t n = 0;
    do {
      const unsigned d = static_cast<unsigned>(value % base);
      digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      value /= base;
    } while (value && n < sizeof digits);
    char reversed[32];
    for (std::size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
    bytes(reversed, n);
  }
  void hex(unsigned long long value) {
    text("0x");
    number(value, 16);
  }
};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

// Appends to a fixed buffer; false when it is full.
bool append(char* buffer, std::size_t capacity, std::size_t& used, const char* s, std::size_t n) {
  if (used + n + 1 > capacity) return false;
  std::memcpy(buffer + used, s, n);
  used += n;
  buffer[used] = '\0';
  return true;
}

constexpr std::size_t kPathCapacity = kFolderCapacity + 96;

constexpr std::string_view kPartialSuffix = ".partial";

// Opens a new report file of `kind` under its partial name (the final path
// into `path`, the partial one into `partial`); -1 when it cannot be
// created. finishReport() gives it its name once it is whole.
int openReport(const char* kind, char (&path)[kPathCapacity], char (&partial)[kPathCapacity]) {
  Prepared& p = prepared();
  std::size_t used = 0;
  path[0] = '\0';
  const unsigned n = p.counter.fetch_add(1);
  char pid[24], count[24], stamp[24];
  auto render = [](unsigned long long value, char* out) {
    char digits[24];
    std::size_t k = 0;
    do {
      digits[k++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && k < sizeof digits);
    for (std::size_t i = 0; i < k; ++i) out[i] = digits[k - 1 - i];
    out[k] = '\0';
  };
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  render(static_cast<unsigned long long>(::getpid()), pid);
  render(n, count);
  render(static_cast<unsigned long long>(now.tv_sec), stamp);
  const char* const parts[] = {p.folder, "/", kReportPrefix.data(), kind, "-", stamp, "-", pid, "-", count,
                               kReportSuffix.data()};
  for (const char* part : parts) {
    if (!append(path, sizeof path, used, part, std::strlen(part))) return -1;
  }
  std::memcpy(partial, path, used + 1);
  if (!append(partial, sizeof partial, used, kPartialSuffix.data(), kPartialSuffix.size())) return -1;
  return ::open(partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Closes the report and gives it its final name: readers never see half a report.
void finishReport(int fd, const char* path, const char* partial) {
  ::fsync(fd);
  ::close(fd);
  ::rename(partial, path);
}

// The stack of the calling thread, from `context` (or from here).
void writeStack(Out& out, unw_context_t* context) {
  unw_context_t own;
  if (!context) {
    if (unw_getcontext(&own) != 0) return;
    context = &own;
  }
  unw_cursor_t cursor;
  if (unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) != 0 && unw_init_local(&cursor, context) != 0) return;
  for (std::size_t frame = 0; frame < kMaxFrames; ++frame) {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
    out.text("frame: ");
    out.number(frame);
    out.text(" ");
    out.hex(ip);
    char name[512];
    unw_word_t offset = 0;
    if (unw_get_proc_name(&cursor, name, sizeof name, &offset) == 0) {
      out.text(" ");
      out.text(name);
      out.text("+");
      out.hex(offset);
    }
    out.text("\n");
    if (unw_step(&cursor) <= 0) break;
  }
}

void writeHeader(Out& out, const char* kind) {
  out.text("kind: ");
  out.text(kind);
  out.text("\nthread: ");
  out.number(static_cast<unsigned long long>(::syscall(SYS_gettid)));
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0) {
    out.text(" ");
    out.text(name);
  }
  out.text("\npid: ");
  out.number(static_cast<unsigned long long>(::getpid()));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  out.text("\nunix_ms: ");
  out.number(static_cast<unsigned long long>(now.tv_sec) * 1000ull + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull);
  out.text("\n");
}

void writeAttributes(Out& out) {
  Prepared& p = prepared();
  out.text(p.attributes[p.current.load(std::memory_order_acquire)]);
}

void onFatalSignal(int signal, siginfo_t* info, void* raw) {
  Prepared& p = prepared();
  // A second fault while reporting (or on another thread) goes straight on.
  if (!p.handling.exchange(true)) {
    const int saved = errno;
    char path[kPathCapacity], partial[kPathCapacity];
    const int fd = openReport("crash", path, partial);
    if (fd >= 0) {
      Out out{fd};
      writeHeader(out, "crash");
      out.text("signal: ");
      out.number(static_cast<unsigned long long>(signal));
      out.text(" ");
      out.text(signalName(signal));
      if (info) {
        out.text("\naddress: ");
        out.hex(reinterpret_cast<unsigned long long>(info->si_addr));
      }
      out.text("\n");
      writeStack(out, static_cast<unw_context_t*>(raw));
      writeAttributes(out);
      finishReport(fd, path, partial);
    }
    errno = saved;
  }
  // The handler was reset on entry: the signal now ends the process as it
  // would have without us (a fault re-raises itself on return).
  if (!info || info->si_code <= 0 || signal == SIGABRT) ::raise(signal);
}

std::string attributeText(const LogAttributes& attributes) {
  std::string text;
  for (const auto& [key, value] : attributes) {
    std::string line = "attribute: " + key + "=" + value;
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (text.size() + line.size() + 2 >= kAttributesCapacity) break;
    text += line + "\n";
  }
  return text;
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !plain) return name;
  std::string result(plain);
  std::free(plain);
  return result;
}

bool isReport(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.rfind(kReportPrefix, 0) == 0 && name.size() > kReportSuffix.size() &&
         name.compare(name.size() - kReportSuffix.size(), kReportSuffix.size(), kReportSuffix) == 0;
}

}  // namespace

bool CrashReporter::install(const std::filesystem::path& folder, const LogAttributes& attributes) {
  Prepared& p = prepared();
  setAttributes(attributes);
  if (p.installed.load()) return true;
  const std::string text = folder.string();
  if (text.empty() || text.size() + 1 > kFolderCapacity) return false;
  std::memcpy(p.folder, text.c_str(), text.size() + 1);
  // The unwinder and its caches are made ready here, not in a handler.
  unw_context_t context;
  unw_getcontext(&context);
  static void* alternate = std::malloc(kAlternateStackSize);
  if (!alternate) return false;
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = kAlternateStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) return false;
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) return false;
  }
  p.installed = true;
  return true;
}

void CrashReporter::setAttributes(const LogAttributes& attributes) {
  Prepared& p = prepared();
  const std::string text = attributeText(attributes);
  std::lock_guard lock(attributesMutex());
  const int spare = 1 - p.current.load();
  std::memcpy(p.attributes[spare], text.c_str(), text.size() + 1);
  p.current.store(spare, std::memory_order_release);
}

std::optional<std::filesystem::path> CrashReporter::writeReport(const char* kind, const std::string& reason) {
  Prepared& p = prepared();
  if (p.folder[0] == '\0') return std::nullopt;
  char path[kPathCapacity], partial[kPathCapacity];
  const int fd = openReport(kind, path, partial);
  if (fd < 0) return std::nullopt;
  Out out{fd};
  writeHeader(out, kind);
  std::string line = "reason: " + reason;
  std::replace(line.begin(), line.end(), '\n', ' ');
  out.text((line + "\n").c_str());
  writeStack(out, nullptr);
  writeAttributes(out);
  finishReport(fd, path, partial);
  return std::filesystem::path(path);
}

// --- Watchdog.

std::shared_ptr<HangWatchdog> HangWatchdog::start(Options options) {
  std::shared_ptr<HangWatchdog> watchdog(new HangWatchdog(std::move(options)));
  watchdog->tick();
  return watchdog;
}

HangWatchdog::HangWatchdog(Options options) : options_(std::move(options)) {}

void HangWatchdog::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  next_.cancel();
}

int HangWatchdog::stalls() const {
  std::lock_guard lock(mutex_);
  return stalls_;
}

void HangWatchdog::tick() {
  std::weak_ptr<HangWatchdog> weak = weak_from_this();
  bool report = false;
  base::Duration stalled{};
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    const auto now = options_.clock->monotonicNow();
    if (!pingSentAt_) {
      pingSentAt_ = now;
      reported_ = false;
      options_.watched->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        self->pingSentAt_.reset();
      });
    } else if (!reported_ && now - *pingSentAt_ >= options_.threshold) {
      reported_ = true;
      ++stalls_;
      report = true;
      stalled = now - *pingSentAt_;
    }
    next_ = options_.timer->asyncAfter(options_.interval, [weak] {
      if (auto self = weak.lock()) self->tick();
    });
  }
  if (!report) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(stalled).count() / 1000.0;
  const std::string reason = "The main queue has not run a task for " + formatDouble(seconds) + " s";
  options_.logger.error("Hang detected: " + reason);
  CrashReporter::writeReport("hang", reason);
}

// --- Sending.

std::string crashReportRecord(const std::string& report, const CrashReportSending& sending) {
  nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
  std::string kind = "crash", signal, thread, stack;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "attribute") {
      const auto equals = value.find('=');
      if (equals != std::string::npos) attributes[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (key == "frame") {
      // "<n> <address> [<symbol>+<offset>]": the symbol demangled.
      std::istringstream parts(value);
      std::string number, address, symbol;
      parts >> number >> address >> symbol;
      std::string offset;
      if (const auto plus = symbol.rfind('+'); plus != std::string::npos) {
        offset = symbol.substr(plus);
        symbol = symbol.substr(0, plus);
      }
      stack += "#" + number + " " + address + (symbol.empty() ? "" : " " + demangled(symbol) + offset) + "\n";
    } else if (key == "kind") {
      kind = value;
    } else if (key == "signal" || key == "reason") {
      signal = value;
    } else if (key == "thread") {
      thread = value;
    } else {
      attributes["crash_" + key] = value;
    }
  }
  attributes["crash_kind"] = kind;
  attributes["crash_thread"] = thread;
  attributes["crash_stack"] = stack;
  nlohmann::ordered_json record;
  record["timestamp"] = currentTimestampMillis(sending.clock->now());
  record["level"] = "error";
  record["message"] = (kind == "hang" ? "Hang report: " : "Crash report: ") + signal + " on thread " + thread;
  record["service"] = sending.settings.service;
  record["logger"] = sending.settings.loggerName;
  record["environment"] = sending.settings.environment;
  record["source"] = sending.settings.source;
  record["attributes"] = attributes;
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void sendCrashReports(const std::filesystem::path& folder, const CrashReportSending& sending) {
  std::vector<std::filesystem::path> reports;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && !entry.is_symlink(error) && isReport(entry.path())) reports.push_back(entry.path());
  }
  // Names begin with the time of the report: the newest sort last.
  std::sort(reports.begin(), reports.end());
  if (!sending.transport || !sending.settings.intakeUrl) {
    while (reports.size() > kMaxKeptReports) {
      std::filesystem::remove(reports.front(), error);
      reports.erase(reports.begin());
    }
    return;
  }
  for (const auto& path : reports) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.size() > (1u << 20)) text.resize(1u << 20);
    const std::string body = "[" + crashReportRecord(text, sending) + "]";
    sending.logger.info("Sending " + path.filename().string());
    sending.transport->send(*sending.settings.intakeUrl, sending.settings.clientToken, body,
                            [path, logger = sending.logger](bool accepted) {
                              if (!accepted) return;  // tried again at the next start
                              std::error_code ignored;
                              std::filesystem::remove(path, ignored);
                            });
  }
}

}  // namespace plenum
