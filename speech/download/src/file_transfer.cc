// The resumable transfer of one file: "<file>.partial" holds the bytes so far
// and "<file>.partial.etag" the validator of the response that started it;
// a later attempt resumes with Range and If-Range.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "base/clock.h"
#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "base/safe_file.h"
#include "base/text.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/url.h"

namespace hearken {

namespace fs = std::filesystem;

namespace {

DomainError fileError(const std::string& operation, const fs::path& path, int error) {
  return DomainError(errordomain::file, error, operation + " " + path.string() + ": " + std::strerror(error),
                     path.string());
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = base::text::trim(text);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    if (value > (INT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The first byte position of "bytes <first>-<last>/<total>".
std::optional<std::int64_t> contentRangeStart(const std::string& header) {
  auto at = header.find_first_of("0123456789");
  auto dash = header.find('-', at);
  if (at == std::string::npos || dash == std::string::npos) return std::nullopt;
  return parseInteger(std::string_view(header).substr(at, dash - at));
}

// The total after the last "/", when it is a number.
std::optional<std::int64_t> contentRangeTotal(const std::string& header) {
  std::string_view rest(header);
  std::string_view last;
  std::size_t start = 0;
  while (start <= rest.size()) {
    auto slash = rest.find('/', start);
    auto piece = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!piece.empty()) last = piece;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parseInteger(last);
}

std::optional<std::int64_t> fileSize(const fs::path& file) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void persistResumeValidator(const fs::path& sidecar, const base::HttpResponse& head) {
  if (head.status == 206 || head.status < 200 || head.status > 299) return;
  if (auto validator = DownloadUtils::resumeValidator(head)) {
    (void)base::replaceAtomically(sidecar, *validator, 0644);
  } else {
    std::error_code ignored;
    fs::remove(sidecar, ignored);
  }
}

// The body of one attempt, written to the partial file as it arrives (in
// writes of up to 1 MiB; finish() writes the rest, also after a failure, so
// every byte received stays for a resume). The handlers run on the HTTP
// client's thread; the state is guarded by one lock, and callbacks are made
// after it is released.
class StreamingDownloadDelegate {
 public:
  StreamingDownloadDelegate(fs::path destination, fs::path sidecar, std::int64_t resumeOffset, ByteProgress progress)
      : destination_(std::move(destination)),
        sidecar_(std::move(sidecar)),
        resumeOffset_(resumeOffset),
        progress_(std::move(progress)) {}

  bool onResponse(const base::HttpResponse& head) {
    persistResumeValidator(sidecar_, head);
    if (head.status < 200 || head.status > 299) return true;  // no file: the error body is dropped
    base::UniqueFd file(::open(destination_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isValid()) return fail(fileError("open", destination_, errno));
    std::int64_t start = 0;
    if (head.status == 206) {
      // Append only when the server resumes exactly where the file ends.
      const auto range = head.headers.get("Content-Range");
      const auto first = range ? contentRangeStart(*range) : std::nullopt;
      const off_t end = ::lseek(file.get(), 0, SEEK_END);
      if (!first || *first != resumeOffset_ || end != resumeOffset_) {
        std::lock_guard lock(mutex_);
        rangeMismatch_ = true;
        return false;
      }
      start = resumeOffset_;
    } else if (::ftruncate(file.get(), 0) != 0) {
      return fail(fileError("truncate", destination_, errno));
    }
    std::int64_t total = -1;
    if (auto range = head.headers.get("Content-Range"); range && contentRangeTotal(*range)) {
      total = *contentRangeTotal(*range);
    } else if (head.expectedContentLength >= 0) {
      total = start + head.expectedContentLength;
    }
    std::lock_guard lock(mutex_);
    fd_ = std::move(file);
    pending_.reserve(kWriteSize);
    bytesWritten_ = start;
    expectedTotal_ = total;
    return true;
  }

  bool onData(std::string_view chunk) {
    std::int64_t written = 0;
    std::int64_t total = 0;
    {
      std::lock_guard lock(mutex_);
      if (!fd_.isValid() || writeError_) return true;
      pending_.append(chunk);
      if (pending_.size() >= kWriteSize && !flush()) return false;
      bytesWritten_ += static_cast<std::int64_t>(chunk.size());
      written = bytesWritten_;
      total = expectedTotal_;
    }
    if (progress_) progress_(written, total);
    return true;
  }

  // Writes what is still held, closes the file; returns the write error, if
  // one happened.
  std::exception_ptr finish() {
    std::lock_guard lock(mutex_);
    if (fd_.isValid() && !writeError_) flush();
    fd_.reset();
    return writeError_;
  }

  bool rangeMismatch() const {
    std::lock_guard lock(mutex_);
    return rangeMismatch_;
  }

 private:
  bool fail(const DomainError& error) {
    std::lock_guard lock(mutex_);
    writeError_ = std::make_exception_ptr(error);
    return false;
  }

  // Writes the bytes held back; false (and the error kept) when that fails.
  bool flush() {
    if (auto stored = base::writeAll(fd_.get(), pending_); !stored) {
      writeError_ = std::make_exception_ptr(fileError("write", destination_, stored.error().errorNumber));
      return false;
    }
    pending_.clear();
    return true;
  }

  // Bytes arrive in small pieces; they go to disk in writes of this size.
  static constexpr std::size_t kWriteSize = 1 << 20;

  const fs::path destination_;
  const fs::path sidecar_;
  const std::int64_t resumeOffset_;
  const ByteProgress progress_;
  mutable std::mutex mutex_;
  base::UniqueFd fd_;
  std::string pending_;  // received, not yet written
  std::int64_t bytesWritten_ = 0;
  std::int64_t expectedTotal_ = -1;
  std::exception_ptr writeError_;
  bool rangeMismatch_ = false;
};

}  // namespace

std::optional<std::string> DownloadUtils::resumeValidator(const base::HttpResponse& response) {
  if (auto etag = response.headers.get("ETag"); etag && !etag->starts_with("W/")) return etag;
  if (auto modified = response.headers.get("Last-Modified")) return modified;
  return std::nullopt;
}

void DownloadUtils::validateDownloadedFile(const fs::path& file, const base::HttpResponse* response,
                                           const std::string& path, std::int64_t expectedSize,
                                           const std::optional<std::string>& sha256) {
  if (response) {
    if (auto type = response->headers.get("Content-Type")) {
      const std::string lowered = base::text::asciiLower(*type);
      if (lowered.find("text/html") != std::string::npos) {
        throw DownloadError::invalidArtifact(path, "server returned Content-Type: " + lowered);
      }
    }
  }
  const auto size = fileSize(file);
  if (!size || *size == 0) throw DownloadError::invalidArtifact(path, "empty file");
  if (std::ifstream in{file, std::ios::binary}) {
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (looksLikeHTML(head)) throw DownloadError::invalidArtifact(path, "response body begins with HTML markup");
  }
  if (expectedSize > 0 && *size != expectedSize) {
    throw DownloadError::invalidArtifact(path, "size mismatch (expected " + std::to_string(expectedSize) +
                                                   " bytes, got " + std::to_string(*size) + ")");
  }
  if (sha256) {
    const std::string actual = sha256OfFile(file);
    if (actual != base::text::asciiLower(*sha256)) {
      throw DownloadError::invalidArtifact(path, "checksum mismatch (expected SHA-256 " + base::text::asciiLower(*sha256) +
                                                     ", got " + actual + ")");
    }
  }
}

fs::path DownloadUtils::downloadAttempt(HubSession& session, const FileTransferRequest& request,
                                        const base::HttpRequest& httpRequest, int attempt,
                                        const CancellationToken& token) {
  if (session.offlineMode()) throw DownloadError::networkDisabled("download(" + request.path + ")");
  const fs::path partial = partialPath(request.destination);
  const fs::path sidecar = validatorPath(partial);
  base::HttpRequest http = httpRequest;  // headers of an earlier attempt never carry over
  const std::int64_t have = fileSize(partial).value_or(0);
  const auto storedValidator = readText(sidecar);
  const std::string validator =
      storedValidator ? std::string(base::text::trim(*storedValidator)) : std::string();
  std::int64_t offset = 0;
  if (have < 1) {
    // fresh start
  } else if (!storedValidator || validator.empty()) {
    removePartialDownload(partial);
  } else if (request.size > 0 && have >= request.size) {
    try {
      validateDownloadedFile(partial, nullptr, request.path, request.size, request.sha256);
      std::error_code ignored;
      fs::remove(sidecar, ignored);
      return partial;
    } catch (const DownloadError&) {
      removePartialDownload(partial);
    }
  } else {
    http.headers.set("Range", "bytes=" + std::to_string(have) + "-");
    http.headers.set("If-Range", validator);
    session.logger().info("Resuming " + request.path + " from byte " + std::to_string(have) + " (attempt " +
                          std::to_string(attempt) + ")");
    offset = have;
  }

  auto delegate = std::make_shared<StreamingDownloadDelegate>(partial, sidecar, offset, request.progress);
  http.onResponse = [delegate](const base::HttpResponse& head) { return delegate->onResponse(head); };
  http.onData = [delegate](std::string_view chunk) { return delegate->onData(chunk); };
  base::HttpResponse response;
  try {
    response = session.send(std::move(http), token);
  } catch (...) {
    if (auto writeError = delegate->finish()) std::rethrow_exception(writeError);
    if (delegate->rangeMismatch()) {
      removePartialDownload(partial);
      throw DownloadError::invalidArtifact(request.path, "server resumed at another byte than " +
                                                             std::to_string(offset));
    }
    throw;
  }
  if (auto writeError = delegate->finish()) std::rethrow_exception(writeError);

  const int status = response.status;
  if (status == 429 || status == 503) {
    auto error = DownloadError::rateLimited(
        status, "Rate limited while downloading " + request.path + " (HTTP " + std::to_string(status) + ")");
    if (auto seconds = retryAfterSeconds(response, base::Clock::system())) {
      throw RetryAfterHint(std::make_exception_ptr(error), *seconds);
    }
    throw error;
  }
  if (status == 416) {
    removePartialDownload(partial);
    throw DownloadError::invalidArtifact(request.path, "server rejected resume range (416)");
  }
  if (status < 200 || status > 299) {
    throw DownloadError::downloadFailed(request.path, std::make_exception_ptr(DomainError::httpStatus(status)));
  }
  try {
    validateDownloadedFile(partial, &response, request.path, request.size, request.sha256);
  } catch (...) {
    removePartialDownload(partial);
    throw;
  }
  std::error_code ignored;
  fs::remove(sidecar, ignored);
  return partial;
}

FileDownloadOutcome DownloadUtils::downloadFile(HubSession& session, const FileTransferRequest& request,
                                                const CancellationToken& token) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(request.destination, error))) return FileDownloadOutcome::alreadyPresent;
  const fs::path parent = request.destination.parent_path();
  if (request.repairParentDirectory) {
    ensureDirectory(session, parent, request.root.empty() ? parent : request.root);
  } else {
    fs::create_directories(parent);
  }
  if (request.size == 0) {
    (void)base::createExclusive(request.destination, 0644);
    return FileDownloadOutcome::createdEmpty;
  }
  const std::string url = session.registry().resolveModel(request.repo, percentEncodePath(request.path));
  const base::HttpRequest http = session.makeRequest(url, request.configuration);
  fs::path finished;
  withRetry(
      session, 4, 1.0, request.path, session.logger(),
      [&](int attempt) { finished = downloadAttempt(session, request, http, attempt, token); }, token);
  fs::remove(request.destination, error);
  fs::rename(finished, request.destination);
  return FileDownloadOutcome::downloaded;
}

}  // namespace hearken
