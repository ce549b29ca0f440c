#include "plenum/logging/heap_journal_folder.h"

#include "base/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "base/runtime_dir.h"

namespace plenum {
namespace {

constexpr std::string_view kFolderPrefix = "heap-journal-";
constexpr const char* kRootLockName = "heap-journals.lock";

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

// Takes the root's lock, exclusive to make a folder, shared to judge them.
base::OsResult<base::UniqueFd> lockRoot(const std::filesystem::path& root, int operation) {
  const auto path = root / kRootLockName;
  auto file = base::openForAppend(path);
  if (!file) return base::failure(file.error());
  base::UniqueFd fd(file->release());
  while (::flock(fd.get(), operation) != 0) {
    if (errno != EINTR) return base::failure(base::OsError::fromErrno(errno, "flock", path.string()));
  }
  return fd;
}

// Whether someone holds the lock of the journal folder `folder`.
bool isHeld(const std::filesystem::path& folder) {
  const auto path = folder / HeapJournalFolder::kLockFileName;
  const auto file = base::openUntrusted(path);
  if (!file) return file.error().errorNumber != ENOENT;  // a lock file that cannot be tried is left alone
  return ::flock(file->fd(), LOCK_EX | LOCK_NB) != 0;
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

base::OsResult<HeapJournalFolder> HeapJournalFolder::make(const std::filesystem::path& root) {
  auto rootLock = lockRoot(root, LOCK_EX);
  if (!rootLock) return base::failure(rootLock.error());
  std::string name = (root / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(name.data())) return base::failure(base::OsError::fromErrno(errno, "mkdtemp", name));
  std::filesystem::path folder(name);
  const auto lockPath = folder / kLockFileName;
  auto lock = base::createExclusive(lockPath);
  if (!lock || ::flock(lock->fd(), LOCK_EX | LOCK_NB) != 0) {
    auto error = lock ? base::OsError::fromErrno(errno, "flock", lockPath.string()) : lock.error();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return base::failure(std::move(error));
  }
  return HeapJournalFolder(std::move(folder), base::UniqueFd(lock->release()));
}

std::vector<std::filesystem::path> HeapJournalFolder::journalFiles() const {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    if (entry.path().filename() != kLockFileName) files.push_back(entry.path());
  }
  return files;
}

std::vector<std::filesystem::path> abandonedHeapJournals(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> abandoned;
  auto rootLock = lockRoot(root, LOCK_SH);
  if (!rootLock) return abandoned;  // cannot tell a folder being made from one abandoned
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    if (entry.path().filename().string().rfind(kFolderPrefix, 0) != 0) continue;
    if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
    if (!isHeld(entry.path())) abandoned.push_back(entry.path());
  }
  return abandoned;
}

}  // namespace plenum
