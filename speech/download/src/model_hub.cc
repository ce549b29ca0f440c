#include "hearken/model_hub.h"

#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/hf_tree_lister.h"

namespace hearken {

namespace fs = std::filesystem;

ModelHub::ModelHub(HubServices services) : session_(std::move(services)) {}

void ModelHub::download(Repo repo, const fs::path& directory, const std::optional<std::string>& variant,
                        const std::set<std::string>& additionalModelNames, const ProgressHandler& progress,
                        const CancellationToken& token) {
  // Nothing is compiled here: the transfers take the whole range.
  DownloadUtils::downloadRepo(session_, repo, directory, variant, additionalModelNames, ProgressReporter{progress, 1.0},
                              std::nullopt, token);
}

void ModelHub::download(Repo repo, const std::string& subdirectory, const fs::path& to,
                        const ProgressHandler& progress, const SkipPredicate& shouldSkip,
                        const CancellationToken& token) {
  const std::string folderName = RepoInfo::folderName(repo);
  if (session_.offlineMode()) {
    throw DownloadError::networkDisabled("download(" + folderName + "/" + subdirectory + ")");
  }
  if (progress) progress({0.0, DownloadPhase::listing()});
  HFTreeLister lister(session_);
  auto files = lister.listTree(
      RepoInfo::remotePath(repo), subdirectory,
      [&](const std::string& path, bool isDirectory) { return !shouldSkip || !shouldSkip(path, isDirectory); },
      [&](const std::string& url) { return lister.fetchPage(url, token); });
  const AppLogger& logger = session_.logger();
  logger.info("Found " + std::to_string(files.size()) + " files in " + subdirectory);
  std::int64_t totalBytes = 0;
  for (const auto& f : files) totalBytes += std::max<std::int64_t>(f.size, 0);
  const int count = static_cast<int>(files.size());
  const ProgressReporter reporter{progress, 1.0};
  reporter.report(count == 0 ? 1.0 : 0.0, 0, count);
  std::int64_t completedBytes = 0;
  for (int i = 0; i < count; ++i) {
    token.throwIfCancelled();
    const RemoteFile& file = files[static_cast<std::size_t>(i)];
    FileTransferRequest request;
    request.path = file.path;
    request.size = file.size;
    request.repo = RepoInfo::remotePath(repo);
    request.destination = to / file.path;  // the listing only yields safe relative paths
    request.sha256 = file.sha256;
    if (file.size > 0) request.progress = reporter.forFile(completedBytes, totalBytes, i, count);
    const auto outcome = DownloadUtils::downloadFile(session_, request, token);
    if (file.size >= 0) completedBytes += file.size;
    reporter.report(totalBytes < 1 ? static_cast<double>(i + 1) / count
                                   : static_cast<double>(completedBytes) / static_cast<double>(totalBytes),
                    i + 1, count);
    if (outcome != FileDownloadOutcome::alreadyPresent && ((i + 1) % 5 == 0 || i + 1 == count)) {
      logger.info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(count) + " " + subdirectory + " files");
    }
  }
  logger.info("Downloaded " + subdirectory + " from " + folderName);
}

std::string ModelHub::fetchFile(const std::string& url, const std::string& description, int maxAttempts,
                                double minBackoff, const CancellationToken& token) {
  if (session_.offlineMode()) throw DownloadError::networkDisabled("fetchFile(" + description + ")");
  const auto request = session_.makeRequest(url);
  std::string body;
  DownloadUtils::withRetry(
      session_, maxAttempts, minBackoff, description, session_.logger(),
      [&](int) { body = DownloadUtils::performFetch(session_, description, request, token); }, token);
  return body;
}

base::HttpResponse ModelHub::fetchWithAuth(const std::string& url, const CancellationToken& token) {
  if (session_.offlineMode()) throw DownloadError::networkDisabled("fetchWithAuth(" + url + ")");
  return session_.send(session_.makeRequest(url), token);
}

}  // namespace hearken
