#pragma once
// DumpFile: the JSON-lines file of one recording. The header is the first
// line; every record is encoded, given its line feed and written out at
// once, so each record is in the file before the recording goes on (the
// file is not forced to disk).
//
// The file is created with mode 0600 without following a symbolic link; an
// existing file is emptied only when it is a regular file of this user on a
// file system for files (not /proc, /sys or another kernel interface), and
// its mode becomes 0600; anything else at the path is refused. Move-only;
// not thread-safe.

#include <filesystem>
#include <string>

#include "base/safe_file.h"
#include "glimpse/ax_snapshot.h"
#include "glimpse/dump_records.h"

namespace glimpse {

class DumpFile {
 public:
  // Creates (or empties) the file and writes the header line. Io errors
  // carry the system's text.
  static DumpResult<DumpFile> open(const std::filesystem::path& path, const UiDumpHeader& header);

  DumpResult<void> write(const UiDumpRecord& record);

 private:
  explicit DumpFile(base::File file) : file_(std::move(file)) {}
  DumpResult<void> writeLine(std::string line);
  base::File file_;
};

// The host name for the header: HOSTNAME, else COMPUTERNAME (either even
// when empty), else "unknown": never the machine's own name, which the
// dump carries only when its environment gives it.
std::string resolveHostname();

}  // namespace glimpse
