#include "report_file.h"

#define UNW_LOCAL_ONLY
#include <fcntl.h>
#include <libunwind.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace plenum::reports {
namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr std::string_view kPartialSuffix = ".partial";

// Everything the handlers read. The attribute text in use is the one
// `attributes` points at; the buffers it has pointed at are kept in
// `published` for good.
struct Prepared {
  char folder[kFolderCapacity] = {};
  std::atomic<bool> folderSet{false};
  std::atomic<const char*> attributes{""};
  std::atomic<unsigned> counter{0};
  std::mutex attributesMutex;
  std::vector<std::unique_ptr<char[]>> published;  // under attributesMutex
};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from signal handlers");

Prepared& prepared() {
  static Prepared* state = new Prepared();  // never destroyed: handlers may run at exit
  return *state;
}

// Appends to a fixed buffer; false when it is full.
bool append(char* buffer, std::size_t capacity, std::size_t& used, const char* s, std::size_t n) {
  if (used + n + 1 > capacity) return false;
  std::memcpy(buffer + used, s, n);
  used += n;
  buffer[used] = '\0';
  return true;
}

// The decimal digits of `value` into `out` (at least 21 bytes).
void render(unsigned long long value, char* out) {
  char digits[24];
  std::size_t k = 0;
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value && k < sizeof digits);
  for (std::size_t i = 0; i < k; ++i) out[i] = digits[k - 1 - i];
  out[k] = '\0';
}

}  // namespace

bool setReportFolder(const std::string& folder) {
  Prepared& p = prepared();
  if (p.folderSet.load()) return true;
  if (folder.empty() || folder.size() + 1 > kFolderCapacity) return false;
  std::memcpy(p.folder, folder.c_str(), folder.size() + 1);
  p.folderSet.store(true);
  return true;
}

void setReportAttributes(const std::string& text) {
  Prepared& p = prepared();
  const std::string_view kept(text.data(), std::min(text.size(), kAttributesCapacity - 1));
  std::lock_guard lock(p.attributesMutex);
  if (kept == p.attributes.load()) return;  // the same text: nothing new to keep
  auto buffer = std::make_unique<char[]>(kept.size() + 1);
  std::memcpy(buffer.get(), kept.data(), kept.size());
  buffer[kept.size()] = '\0';
  p.attributes.store(buffer.get(), std::memory_order_release);
  p.published.push_back(std::move(buffer));
}

void Out::text(const char* s) { bytes(s, std::strlen(s)); }

void Out::bytes(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void Out::number(unsigned long long value, unsigned base) {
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

void Out::hex(unsigned long long value) {
  text("0x");
  number(value, 16);
}

bool openReport(const char* kind, ReportFile& file) {
  Prepared& p = prepared();
  file.fd = -1;
  file.path[0] = '\0';
  if (!p.folderSet.load()) return false;
  char pid[24], count[24], stamp[24];
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  render(static_cast<unsigned long long>(::getpid()), pid);
  render(p.counter.fetch_add(1), count);
  render(static_cast<unsigned long long>(now.tv_sec), stamp);
  const char* const parts[] = {p.folder, "/", kReportPrefix.data(), kind, "-", stamp, "-", pid, "-", count,
                               kReportSuffix.data()};
  std::size_t used = 0;
  for (const char* part : parts) {
    if (!append(file.path, sizeof file.path, used, part, std::strlen(part))) return false;
  }
  std::memcpy(file.partial, file.path, used + 1);
  if (!append(file.partial, sizeof file.partial, used, kPartialSuffix.data(), kPartialSuffix.size())) return false;
  file.fd = ::open(file.partial, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return file.fd >= 0;
}

void finishReport(ReportFile& file) {
  ::fsync(file.fd);
  ::close(file.fd);
  file.fd = -1;
  ::rename(file.partial, file.path);
}

void writeHeader(Out& out, const char* kind, int thread, const char* threadName) {
  out.text("kind: ");
  out.text(kind);
  out.text("\nthread: ");
  out.number(static_cast<unsigned long long>(thread));
  if (threadName && *threadName) {
    out.text(" ");
    out.text(threadName);
  }
  out.text("\npid: ");
  out.number(static_cast<unsigned long long>(::getpid()));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  out.text("\nunix_ms: ");
  out.number(static_cast<unsigned long long>(now.tv_sec) * 1000ull + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull);
  out.text("\n");
}

void writeStack(Out& out, void* signalContext) {
  auto* context = static_cast<unw_context_t*>(signalContext);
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

void writeAttributes(Out& out) {
  out.text(prepared().attributes.load(std::memory_order_acquire));
}

}  // namespace plenum::reports
