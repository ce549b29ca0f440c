#pragma once
// The commands of formatdump. Each prints one JSON object a line to standard
// output and returns the exit status: 0 for a sound input, 1 for damage
// (reported on standard error after what could be read), 2 for an input
// that cannot be read at all.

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
  // Reports damage found while reading a folder.
  int finish(const formats::LevelDBFolderRead& read) {
    for (const auto& problem : read.problems) std::fprintf(stderr, "formatdump: damaged: %s\n", problem.c_str());
    return read.isCorrupt ? 1 : 0;
  }
};

int dumpLevelDB(const std::filesystem::path& folder, Output& out);
int dumpIndexedDB(const std::filesystem::path& folder, Output& out);
int dumpSession(const std::filesystem::path& file, Output& out);

}  // namespace formatdump
