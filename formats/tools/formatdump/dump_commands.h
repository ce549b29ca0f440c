#pragma once
// The commands of formatdump. Each prints one JSON object a line to standard
// output and returns the exit status: 0 for a sound input, 1 for damage or
// a log cut off while it was written (reported on standard error after what
// could be read), 2 for an input that cannot be read at all (a manifest cut
// off inside an edit among them).

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/leveldb_folder.h"

namespace formatdump {

class Output {
 public:
  void line(std::string_view json) {
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  }
  int fail(const std::string& message) {
    std::fprintf(stderr, "formatdump: %s\n", message.c_str());
    return 2;
  }
  // Reports damage found while reading a folder, and logs that end inside
  // a record (their writer was appending: what they hold is not all there).
  template <class FolderRead>
  int finish(const FolderRead& read) {
    for (const auto& problem : read.problems) std::fprintf(stderr, "formatdump: damaged: %s\n", problem.c_str());
    for (const auto& log : read.tornLogs) {
      std::fprintf(stderr, "formatdump: %s ends inside a record (still being written)\n", log.c_str());
    }
    return read.isCorrupt || !read.tornLogs.empty() ? 1 : 0;
  }
};

int dumpLevelDB(const std::filesystem::path& folder, Output& out);
int dumpIndexedDB(const std::filesystem::path& folder, Output& out);
int dumpSession(const std::filesystem::path& file, Output& out);

}  // namespace formatdump
