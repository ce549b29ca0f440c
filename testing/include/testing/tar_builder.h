#pragma once
// Tar archives for tests, written with libarchive: from a list of entries
// (hostile ones included: absolute paths, "..", links, special files) or
// from a folder on disk.

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  Kind kind = Kind::file;
  std::string path;     // as stored, unchecked
  std::string content;  // file
  std::string target;   // symlink or hardlink
};

// A pax tar archive of the entries, in order.
std::string makeTar(const std::vector<TarEntry>& entries);
// Every folder and regular file below `folder`, stored under `prefix`
// ("<prefix>/", "<prefix>/a/b"), in name order.
std::string makeTarOfFolder(const std::filesystem::path& folder, const std::string& prefix);
// The same, gzip-compressed.
std::string makeTarGzOfFolder(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace qmtest
