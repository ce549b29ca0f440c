#include "plenum/logging/heap_journal_folder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "base/runtime_dir.h"

namespace plenum {
namespace {

constexpr std::string_view kFolderPrefix = "heap-journal-";

std::optional<std::filesystem::path> absolute(const char* value) {
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// <cache>/plenum, making <cache> when it is missing; the private folder is
// "plenum" itself.
base::OsResult<std::filesystem::path> underCache(const std::filesystem::path& cache) {
  std::error_code error;
  std::filesystem::create_directories(cache, error);
  if (error) return base::failure(base::OsError::fromErrno(error.value(), "mkdir", cache.string()));
  const auto root = cache / "plenum";
  if (auto status = base::ensurePrivateDirectory(root); !status) return base::failure(status.error());
  return root;
}

}  // namespace

HeapJournalLocations HeapJournalLocations::fromEnvironment() {
  HeapJournalLocations locations;
  locations.cacheHome = absolute(std::getenv("XDG_CACHE_HOME"));
  locations.home = absolute(std::getenv("HOME"));
  return locations;
}

base::OsResult<std::filesystem::path> heapJournalRoot(const HeapJournalLocations& locations) {
  std::optional<std::filesystem::path> cache = locations.cacheHome;
  if (!cache && locations.home) cache = *locations.home / ".cache";
  if (cache) {
    if (auto root = underCache(*cache)) return root;
  }
  const auto root = locations.sharedTemp / ("plenum-" + std::to_string(::geteuid()));
  if (auto status = base::ensurePrivateDirectory(root); !status) return base::failure(status.error());
  return root;
}

base::OsResult<std::filesystem::path> heapJournalFolder(const std::filesystem::path& root) {
  const auto folder = root / (std::string(kFolderPrefix) + std::to_string(::getpid()));
  if (auto status = base::ensurePrivateDirectory(folder); !status) return base::failure(status.error());
  return folder;
}

std::vector<std::filesystem::path> abandonedHeapJournals(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> abandoned;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    const std::string_view digits = std::string_view(name).substr(kFolderPrefix.size());
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (parsed != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) abandoned.push_back(entry.path());
  }
  return abandoned;
}

}  // namespace plenum
