// Repository download: list the repository, fetch what the model folder
// needs, report progress, and check the required files afterwards.
#include <algorithm>

#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/hf_tree_lister.h"
#include "hearken/model_names.h"

namespace hearken {

namespace fs = std::filesystem;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool anyPatternPrefixes(const std::set<std::string>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return startsWith(path, p); });
}

bool anyPatternBeginsWith(const std::set<std::string>& patterns, const std::string& prefix) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return startsWith(p, prefix); });
}

// The inclusion rule of the first listing.
bool includeEntry(const std::optional<std::string>& subPath, const std::set<std::string>& patterns,
                  const std::string& path, bool isDirectory) {
  if (subPath) {
    const std::string& s = *subPath;
    if (isDirectory) {
      return path == s || startsWith(path, s + "/") || anyPatternPrefixes(patterns, path) ||
             anyPatternBeginsWith(patterns, path + "/");
    }
    if (startsWith(path, s + "/") &&
        (endsWith(path, ".json") || endsWith(path, ".model") || endsWith(path, ".bin"))) {
      return true;
    }
    return patterns.empty() || anyPatternPrefixes(patterns, path);
  }
  if (isDirectory) {
    return patterns.empty() || anyPatternPrefixes(patterns, path) || anyPatternBeginsWith(patterns, path + "/");
  }
  return patterns.empty() || anyPatternPrefixes(patterns, path) || endsWith(path, ".json") || endsWith(path, ".txt");
}

// The local path of a listed file, or nullopt when it would leave the folder.
std::optional<fs::path> localDestination(const fs::path& folder, const std::optional<std::string>& subPath,
                                         const std::string& path) {
  std::string relative = path;
  if (subPath && startsWith(path, *subPath + "/")) relative = path.substr(subPath->size() + 1);
  if (!isSafeRelativePath(relative)) return std::nullopt;
  return folder / relative;
}

}  // namespace

void ProgressReporter::report(double fraction, int completedFiles, int totalFiles) const {
  if (handler) handler({downloadPhaseWeight * std::min(fraction, 1.0), DownloadPhase::downloading(completedFiles, totalFiles)});
}

ByteProgress ProgressReporter::forFile(std::int64_t completed, std::int64_t total, int index, int count) const {
  if (!handler || total < 1) return nullptr;
  return [reporter = *this, completed, total, index, count](std::int64_t written, std::int64_t) {
    const double f = count < 1 ? 1.0 : static_cast<double>(completed + written) / static_cast<double>(total);
    reporter.report(f, index, count);
  };
}

void DownloadUtils::verifyRequiredFiles(const fs::path& repoFolder, const std::set<std::string>& required) {
  for (const auto& name : required) {  // ascending order
    std::error_code error;
    if (!fs::exists(fs::symlink_status(repoFolder / name, error))) throw DownloadError::modelNotFound(name);
  }
}

void DownloadUtils::downloadRepo(HubSession& session, Repo repo, const fs::path& directory,
                                 const std::optional<std::string>& variant, const std::set<std::string>& extraNames,
                                 const ProgressReporter& progress,
                                 const std::optional<SessionConfiguration>& configuration,
                                 const CancellationToken& token) {
  const std::string folderName = RepoInfo::folderName(repo);
  if (session.offlineMode()) throw DownloadError::networkDisabled("download(" + folderName + ")");
  const AppLogger& logger = session.logger();
  logger.info("Downloading " + folderName + " from HuggingFace...");
  const fs::path repoFolder = directory / folderName;
  fs::create_directories(repoFolder);

  std::set<std::string> required = ModelNames::requiredModelNames(repo, variant);
  required.insert(extraNames.begin(), extraNames.end());
  const auto subPath = RepoInfo::subPath(repo);
  std::set<std::string> patterns;
  for (const auto& name : required) patterns.insert((subPath ? *subPath + "/" : std::string()) + name + "/");

  if (progress.handler) progress.handler({0.0, DownloadPhase::listing()});

  HFTreeLister lister(session);
  const auto fetch = [&](const std::string& url) { return lister.fetchPage(url, token); };
  const std::string remote = RepoInfo::remotePath(repo);
  std::vector<RemoteFile> files = lister.listTree(
      remote, subPath.value_or(""),
      [&](const std::string& path, bool isDirectory) { return includeEntry(subPath, patterns, path, isDirectory); },
      fetch);

  if (subPath) {
    std::set<std::string> listedNames;
    for (const auto& f : files) listedNames.insert(lastComponent(f.path));
    std::set<std::string> rootCandidates;
    for (const auto& name : required) {
      if (!endsWith(name, ".mlmodelc") && !endsWith(name, ".mlpackage") && !listedNames.count(lastComponent(name))) {
        rootCandidates.insert(lastComponent(name));
      }
    }
    if (!rootCandidates.empty()) {
      auto rootFiles = lister.listTree(
          remote, "",
          [&](const std::string& path, bool isDirectory) {
            return !isDirectory && rootCandidates.count(lastComponent(path)) > 0;
          },
          fetch);
      files.insert(files.end(), rootFiles.begin(), rootFiles.end());
    }
  }

  logger.info("Found " + std::to_string(files.size()) + " files to download");
  std::int64_t totalBytes = 0;
  for (const auto& f : files) totalBytes += std::max<std::int64_t>(f.size, 0);
  std::int64_t completedBytes = 0;
  const int count = static_cast<int>(files.size());
  bool endReported = false;
  for (int i = 0; i < count; ++i) {
    token.throwIfCancelled();
    const RemoteFile& file = files[static_cast<std::size_t>(i)];
    auto destination = localDestination(repoFolder, subPath, file.path);
    if (!destination) {
      logger.warning("Skipping file outside the model folder: " + file.path);
      continue;
    }
    FileTransferRequest request;
    request.path = file.path;
    request.size = file.size;
    request.repo = remote;
    request.destination = *destination;
    request.root = repoFolder;
    request.repairParentDirectory = true;
    request.sha256 = file.sha256;
    request.configuration = configuration;
    request.progress = progress.forFile(completedBytes, totalBytes, i, count);
    const auto outcome = downloadFile(session, request, token);
    completedBytes += std::max<std::int64_t>(file.size, 0);
    if (outcome != FileDownloadOutcome::downloaded) continue;
    if ((i + 1) % 10 == 0 || i + 1 == count) {
      logger.info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(count) + " files");
    }
    const double f = totalBytes < 1 ? static_cast<double>(i + 1) / count
                                    : static_cast<double>(completedBytes) / static_cast<double>(totalBytes);
    progress.report(f, i + 1, count);
    endReported = f >= 1.0 && i + 1 == count;
  }

  verifyRequiredFiles(repoFolder, required);
  // Files already in place report nothing of their own: the end of the
  // transfers is reported here unless the last file just did.
  if (!endReported) progress.report(1.0, count, count);
  logger.info("Downloaded all required models for " + folderName);
}

}  // namespace hearken
