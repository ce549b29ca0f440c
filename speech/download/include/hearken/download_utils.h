#pragma once
// DownloadUtils: the internal operations of the model download layer. All
// of them block the calling thread (run them on a background queue) and
// throw the errors of download_error.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/http_response.h"
#include "hearken/cancellation.h"
#include "hearken/download_types.h"
#include "hearken/hub_session.h"
#include "hearken/repo.h"

namespace hearken {

enum class FileDownloadOutcome { alreadyPresent, createdEmpty, downloaded };

// Bytes written so far for one file and its expected total (-1 when unknown).
using ByteProgress = std::function<void(std::int64_t written, std::int64_t expectedTotal)>;

// The caller's progress handler and the share of the 0-to-1 range that the
// file transfers take: 0.5 when model preparation reports its compile phase
// in the upper half, 1.0 for a caller that only downloads.
struct ProgressReporter {
  ProgressHandler handler;
  double downloadPhaseWeight = 1.0;

  // Reports `fraction` of the transfers (capped at 1) scaled by the weight.
  void report(double fraction, int completedFiles, int totalFiles) const;
  // Byte progress of the file at `index` of `count`, after `completed` of
  // `total` bytes of the list; none without a handler or a known total.
  ByteProgress forFile(std::int64_t completed, std::int64_t total, int index, int count) const;
};

struct FileTransferRequest {
  std::string path;           // repository-relative path (unencoded)
  std::int64_t size = -1;     // expected size; 0 = empty file; negative = unknown
  std::string repo;           // repository id for the registry
  std::filesystem::path destination;
  // Folder repair never reaches above this folder (the repository folder).
  std::filesystem::path root;
  bool repairParentDirectory = false;
  std::optional<std::string> sha256;  // lower-case hex, when the listing gave one
  std::optional<SessionConfiguration> configuration;
  ByteProgress progress;
};

struct DownloadUtils {
  // --- Hub requests, retry and back-off ---

  // Seconds from a "Retry-After" header (a number or an HTTP date), never negative.
  static std::optional<double> retryAfterSeconds(const base::HttpResponse& response, const base::Clock& clock);
  // True when the first 512 bytes, trimmed and lower-cased, begin with
  // "<!doctype html", "<html" or "<?xml".
  static bool looksLikeHTML(std::string_view bytes);

  // Runs `operation` (given the attempt number, from 1) up to `maxAttempts`
  // times while RetryPolicy::isRetryable accepts its error, waiting
  // baseDelay × 2^(n-1) s between attempts, or the server's Retry-After when
  // longer (capped at 30 s). Throws the last error, never a RetryAfterHint.
  static void withRetry(HubSession& session, int maxAttempts, double baseDelay, std::string_view description,
                        const AppLogger& logger, const std::function<void(int attempt)>& operation,
                        const CancellationToken& token);

  // One authorized GET of a small file into memory, with status and content checks.
  static std::string performFetch(HubSession& session, const std::string& path, const base::HttpRequest& request,
                                  const CancellationToken& token);

  // --- Resumable transfer ---

  static FileDownloadOutcome downloadFile(HubSession& session, const FileTransferRequest& request,
                                          const CancellationToken& token);
  // One attempt; returns the finished partial file.
  static std::filesystem::path downloadAttempt(HubSession& session, const FileTransferRequest& request,
                                               const base::HttpRequest& httpRequest, int attempt,
                                               const CancellationToken& token);
  static std::optional<std::string> resumeValidator(const base::HttpResponse& response);
  static void removePartialDownload(const std::filesystem::path& partial);
  static std::filesystem::path partialPath(const std::filesystem::path& destination);
  static std::filesystem::path validatorPath(const std::filesystem::path& partial);
  // Throws invalidArtifact when the file is empty, HTML, of the wrong size or checksum.
  static void validateDownloadedFile(const std::filesystem::path& file, const base::HttpResponse* response,
                                     const std::string& path, std::int64_t expectedSize,
                                     const std::optional<std::string>& sha256);

  // --- Listing ---

  // Throws htmlErrorResponse when the body is markup rather than JSON.
  static void rejectHTMLResponse(std::string_view body, const std::string& folder);

  // --- Repository download ---

  // Reports 0 while listing, then the share of bytes transferred, and the
  // end of the transfers (the reporter's whole weight) once the required
  // files are in place, also when nothing had to be fetched.
  static void downloadRepo(HubSession& session, Repo repo, const std::filesystem::path& directory,
                           const std::optional<std::string>& variant, const std::set<std::string>& extraNames,
                           const ProgressReporter& progress, const std::optional<SessionConfiguration>& configuration,
                           const CancellationToken& token);
  // Throws modelNotFound with the first missing name in ascending order.
  static void verifyRequiredFiles(const std::filesystem::path& repoFolder, const std::set<std::string>& required);

  // --- Folder repair ---

  // Creates the folder with its parents; a plain file (or a link) standing
  // where a folder must be is removed first. Only below `root`, which must
  // contain `folder`; links are never followed (a link on the way is
  // replaced by a folder like a blocking file).
  static void ensureDirectory(HubSession& session, const std::filesystem::path& folder,
                              const std::filesystem::path& root);
};

// Lower-case hex SHA-256 of a file's contents.
std::string sha256OfFile(const std::filesystem::path& file);

// True for a repository-relative path that stays inside its folder: not
// empty, not absolute, no "." / ".." / empty components, no NUL or backslash.
bool isSafeRelativePath(std::string_view path);

}  // namespace hearken
