#pragma once
// The errors of the model download layer. Every failure is thrown as one of
// these (or passes through unchanged: std::filesystem errors, ModelRegistryError,
// ModelRuntimeError); what() is the exact text a person reads.
//
// - DownloadError: the layer's own failures, with the texts below.
// - DomainError: a failure identified by a domain and a code, the way the
//   transport ("URLError"), file checks ("FileError") and HTTP statuses
//   ("HTTP") report them; it may wrap an underlying DomainError.
// - CancellationError: the caller cancelled the work.
// - RetryAfterHint: a rate-limit failure carrying the server's requested
//   wait; only the retry loop sees it, and it always throws the underlying error.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hearken {

class DownloadError : public std::exception {
 public:
  enum class Kind {
    rateLimited,
    downloadFailed,
    modelNotFound,
    htmlErrorResponse,
    invalidArtifact,
    networkDisabled,
    modelMissing,
    invalidResponse,
  };

  static DownloadError rateLimited(int statusCode, std::string message);
  static DownloadError downloadFailed(std::string path, std::exception_ptr underlying);
  static DownloadError modelNotFound(std::string path);
  static DownloadError htmlErrorResponse(std::string path, std::string snippet);
  static DownloadError invalidArtifact(std::string path, std::string reason);
  static DownloadError networkDisabled(std::string operation);
  static DownloadError modelMissing(std::string repo, std::vector<std::string> missing);
  static DownloadError invalidResponse();

  Kind kind() const { return kind_; }
  int statusCode() const { return statusCode_; }
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  std::exception_ptr underlying() const { return underlying_; }
  const std::string& snippet() const { return snippet_; }
  const std::string& reason() const { return reason_; }
  const std::string& operation() const { return operation_; }
  const std::string& repo() const { return repo_; }
  const std::vector<std::string>& missing() const { return missing_; }

  const char* what() const noexcept override { return description_.c_str(); }

 private:
  explicit DownloadError(Kind kind) : kind_(kind) {}
  Kind kind_;
  int statusCode_ = 0;
  std::string message_, path_, snippet_, reason_, operation_, repo_;
  std::exception_ptr underlying_;
  std::vector<std::string> missing_;
  std::string description_;
};

namespace errordomain {
inline constexpr const char* http = "HTTP";
inline constexpr const char* url = "URLError";
inline constexpr const char* file = "FileError";
}  // namespace errordomain

// Codes of the "URLError" domain.
namespace urlcode {
inline constexpr long cancelled = -999;
inline constexpr long unknown = -1;
inline constexpr long badURL = -1000;
inline constexpr long timedOut = -1001;
inline constexpr long cannotFindHost = -1003;
inline constexpr long cannotConnectToHost = -1004;
inline constexpr long networkConnectionLost = -1005;
inline constexpr long dnsLookupFailed = -1006;
inline constexpr long httpTooManyRedirects = -1007;
inline constexpr long resourceUnavailable = -1008;
inline constexpr long notConnectedToInternet = -1009;
inline constexpr long badServerResponse = -1011;
inline constexpr long secureConnectionFailed = -1200;
}  // namespace urlcode

// Codes of the "FileError" domain.
namespace filecode {
inline constexpr long noSuchFile = 4;
inline constexpr long readCorruptFile = 259;
inline constexpr long userCancelled = 3072;
}  // namespace filecode

class DomainError : public std::exception {
 public:
  DomainError(std::string domain, long code, std::string description, std::string filePath = {},
              std::shared_ptr<const DomainError> underlying = nullptr);

  // An HTTP status as an error (domain "HTTP", code = status).
  static DomainError httpStatus(int status);

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const std::string& filePath() const { return filePath_; }
  const std::shared_ptr<const DomainError>& underlying() const { return underlying_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string domain_;
  long code_;
  std::string description_;
  std::string filePath_;
  std::shared_ptr<const DomainError> underlying_;
};

class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "The operation was cancelled."; }
};

class RetryAfterHint : public std::exception {
 public:
  RetryAfterHint(std::exception_ptr underlying, double retryAfter)
      : underlying_(std::move(underlying)), retryAfter_(retryAfter) {}
  std::exception_ptr underlying() const { return underlying_; }
  double retryAfter() const { return retryAfter_; }
  const char* what() const noexcept override { return "retry after hint"; }

 private:
  std::exception_ptr underlying_;
  double retryAfter_;
};

// The readable description of any error (what(), or "Unknown error").
std::string describe(const std::exception_ptr& error);

}  // namespace hearken
