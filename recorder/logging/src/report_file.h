#pragma once
// The files of crash and hang reports, written from signal handlers: every
// function here is async-signal-safe apart from the two that prepare what
// the handlers read (setReportFolder, setReportAttributes).
//
// A report is a text of "key: value" lines: kind, thread, pid, unix_ms, then
// what the kind adds (signal and address, or reason), one "frame: <n>
// <address> [<symbol>+<offset>]" line per frame of the stack and one
// "attribute: <name>=<value>" line per telemetry attribute. It is written
// under a partial name and renamed once whole ("plenum-<kind>-<unix
// seconds>-<pid>-<n>.report", new, mode 0600, never following a link).

#include <cstddef>
#include <string>
#include <string_view>

namespace plenum::reports {

inline constexpr std::string_view kReportPrefix = "plenum-";
inline constexpr std::string_view kReportSuffix = ".report";
inline constexpr std::size_t kFolderCapacity = 3072;
inline constexpr std::size_t kPathCapacity = kFolderCapacity + 96;
// The attribute text of a report, its terminating NUL included.
inline constexpr std::size_t kAttributesCapacity = 8192;

// Prepared outside any handler. The folder is set once (false when its path
// is too long or empty). The attribute text ("attribute: …" lines, cut to
// kAttributesCapacity) may change at any time: each text is published as a
// buffer of its own that is never changed or freed afterwards, so a handler
// writes out the whole of the text it began with, however slowly, and a
// report begun later gets the last one published. Every distinct text
// published stays in memory for the life of the process.
bool setReportFolder(const std::string& folder);
void setReportAttributes(const std::string& text);

// Unbuffered output to a descriptor.
struct Out {
  int fd;
  void text(const char* s);
  void bytes(const char* s, std::size_t n);
  void number(unsigned long long value, unsigned base = 10);
  void hex(unsigned long long value);
};

struct ReportFile {
  int fd = -1;
  char path[kPathCapacity] = {};
  char partial[kPathCapacity] = {};
};

// Creates a new report of `kind` under its partial name; false when it
// cannot be created.
bool openReport(const char* kind, ReportFile& file);
// Syncs and closes the report and gives it its final name: readers never
// see half a report.
void finishReport(ReportFile& file);

// kind, thread (its id and name), pid and unix_ms.
void writeHeader(Out& out, const char* kind, int thread, const char* threadName);
// The stack of the calling thread from the point a signal interrupted, as
// the handler's context tells it.
void writeStack(Out& out, void* signalContext);
void writeAttributes(Out& out);

}  // namespace plenum::reports
