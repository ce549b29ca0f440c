#include "hearken/model_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "hearken/app_logger.h"

namespace hearken {

namespace fs = std::filesystem;

struct ModelFolderLock::Entry {
  std::mutex mutex;
  int users = 0;  // guarded by the registry's mutex
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<ModelFolderLock::Entry>> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

fs::path normalized(const fs::path& folder) {
  auto path = fs::absolute(folder).lexically_normal();
  if (path.filename().empty()) path = path.parent_path();
  return path;
}

}  // namespace

fs::path ModelFolderLock::lockFile(const fs::path& modelFolder) {
  const auto folder = normalized(modelFolder);
  return folder.parent_path() / ("." + folder.filename().string() + ".lock");
}

ModelFolderLock::ModelFolderLock(const fs::path& modelFolder, const AppLogger& logger) {
  const auto key = normalized(modelFolder).string();
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.entries[key];
    if (!slot) slot = std::make_shared<Entry>();
    entry_ = slot;
    ++entry_->users;
  }
  entry_->mutex.lock();

  const auto file = lockFile(modelFolder);
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  int status = fd_ < 0 ? -1 : 0;
  if (fd_ >= 0) {
    do {
      status = ::flock(fd_, LOCK_EX);
    } while (status != 0 && errno == EINTR);
  }
  if (status != 0) {
    logger.warning("Cannot lock model folder through " + file.string() + ": " + std::strerror(errno) +
                 "; other processes are not kept out");
  }
}

ModelFolderLock::~ModelFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the flock
  entry_->mutex.unlock();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (--entry_->users == 0) {
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
      if (it->second == entry_) {
        r.entries.erase(it);
        break;
      }
    }
  }
}

}  // namespace hearken
