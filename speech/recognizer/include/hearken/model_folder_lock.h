#pragma once
// ModelFolderLock: exclusive use of one model folder while it is loaded,
// downloaded, repaired or deleted, against other threads of this process and
// against other processes. Everything that changes or reads a whole model
// folder takes it: AsrModels::load, AsrModels::download and the local mode's
// model manager.
//
// The lock is an in-process mutex per folder plus flock(2) on a lock file
// beside the folder ("<parent>/.<folder name>.lock", mode 0600, never through
// a link); the folder itself may be deleted and fetched again while it is
// held. Acquiring blocks until the holder releases it. Not reentrant: a
// thread that holds a folder's lock must not take it again. When the lock
// file cannot be created (a read-only parent), only the in-process mutex is
// held and a warning says so.

#include <filesystem>
#include <memory>

namespace hearken {

class AppLogger;

class ModelFolderLock {
 public:
  // `logger` reports a lock file that cannot be used.
  ModelFolderLock(const std::filesystem::path& modelFolder, const AppLogger& logger);
  ~ModelFolderLock();
  ModelFolderLock(const ModelFolderLock&) = delete;
  ModelFolderLock& operator=(const ModelFolderLock&) = delete;

  // The lock file of a model folder.
  static std::filesystem::path lockFile(const std::filesystem::path& modelFolder);

  struct Entry;  // the in-process part, one per folder (internal)

 private:
  std::shared_ptr<Entry> entry_;
  int fd_ = -1;
};

}  // namespace hearken
