#pragma once
// ModelHub: the public face of the model download layer. It fetches model
// repositories from the hub into the local model cache (with resume, retry,
// progress and a check of the required files), loads cached compiled models
// through the model runtime, and recovers once from a broken cache by
// deleting it and downloading again. Every operation blocks the calling
// thread: call it from a background queue. Cancel through the token.
// Thread-safe; two preparations of the same repository at the same time are
// not coordinated.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hearken/cancellation.h"
#include "hearken/download_types.h"
#include "hearken/hub_session.h"
#include "hearken/repo.h"
#include "platform/model_runtime.h"

namespace hearken {

using LoadedModels = std::map<std::string, std::shared_ptr<platform::Model>>;

class ModelHub {
 public:
  explicit ModelHub(HubServices services);

  HubSession& session() { return session_; }
  ModelRegistry& registry() { return session_.registry(); }

  // Off at start. While on, every network operation throws networkDisabled.
  bool offlineMode() const { return session_.offlineMode(); }
  void setOfflineMode(bool offline) { session_.setOfflineMode(offline); }

  // Fetches what the repository's model folder (<directory>/<folder>) needs.
  // Progress runs from 0 (listing) to 1, reported once every required file
  // is in place, at once when nothing was missing.
  void download(Repo repo, const std::filesystem::path& directory, const std::optional<std::string>& variant = {},
                const std::set<std::string>& additionalModelNames = {}, const ProgressHandler& progress = {},
                const CancellationToken& token = {});

  // Fetches one folder of the repository into `to` (full repository paths).
  using SkipPredicate = std::function<bool(const std::string& path, bool isDirectory)>;
  void download(Repo repo, const std::string& subdirectory, const std::filesystem::path& to,
                const ProgressHandler& progress = {}, const SkipPredicate& shouldSkip = {},
                const CancellationToken& token = {});

  // A small file with retries (content and status checked).
  std::string fetchFile(const std::string& url, const std::string& description, int maxAttempts = 4,
                        double minBackoff = 1.0, const CancellationToken& token = {});

  // One authorized GET, no checks.
  base::HttpResponse fetchWithAuth(const std::string& url, const CancellationToken& token = {});

  // Loads the named compiled models of the repository, downloading missing
  // ones; on a failure other than cancellation or offline mode, deletes the
  // repository folder and prepares once more.
  LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& directory,
                          platform::ComputeUnits computeUnits, const std::optional<std::string>& variant = {},
                          const ProgressHandler& progress = {}, const CancellationToken& token = {});

  // Runs `attempt`; when it fails other than by cancellation, in offline
  // mode or for want of a model runtime, deletes the repository's folder
  // under `directory` and runs it once more (its second failure is thrown). loadModels() recovers this way; a
  // caller that loads several models of one repository as one set wraps the
  // whole set, so that every model comes from the same copy.
  void withCacheRecovery(Repo repo, const std::filesystem::path& directory, const std::function<void()>& attempt);

  // One preparation, without recovery.
  LoadedModels loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames,
                              const std::filesystem::path& directory, platform::ComputeUnits computeUnits,
                              const std::optional<std::string>& variant, const ProgressHandler& progress,
                              const CancellationToken& token);

  // Throws a "FileError" DomainError unless the folder holds "coremldata.bin".
  void validateModelArtifact(const std::filesystem::path& url, const std::string& name);
  // Removes the folder (inside `modelsRoot` only, never through a link); never throws.
  void deleteCorruptedCache(const std::filesystem::path& folder, const std::filesystem::path& modelsRoot);

  void clearCache(Repo repo, const std::filesystem::path& directory);
  // Removes <application data>/Hearken/Models and ~/.cache/hearken.
  void clearAllCaches();

 private:
  HubSession session_;
};

}  // namespace hearken
