#include "hearken/download_error.h"

namespace hearken {

DownloadError DownloadError::rateLimited(int statusCode, std::string message) {
  DownloadError e(Kind::rateLimited);
  e.statusCode_ = statusCode;
  e.message_ = std::move(message);
  e.description_ = "Hugging Face rate limit encountered: " + e.message_;
  return e;
}

DownloadError DownloadError::downloadFailed(std::string path, std::exception_ptr underlying) {
  DownloadError e(Kind::downloadFailed);
  e.path_ = std::move(path);
  e.underlying_ = std::move(underlying);
  e.description_ = "Failed to download " + e.path_ + ": " + describe(e.underlying_);
  return e;
}

DownloadError DownloadError::modelNotFound(std::string path) {
  DownloadError e(Kind::modelNotFound);
  e.path_ = std::move(path);
  e.description_ = "Model file not found: " + e.path_;
  return e;
}

DownloadError DownloadError::htmlErrorResponse(std::string path, std::string snippet) {
  DownloadError e(Kind::htmlErrorResponse);
  e.path_ = std::move(path);
  e.snippet_ = std::move(snippet);
  e.description_ = "HuggingFace returned HTML instead of JSON for " + e.path_ +
                   " (rate limit or server issue): " + e.snippet_;
  return e;
}

DownloadError DownloadError::invalidArtifact(std::string path, std::string reason) {
  DownloadError e(Kind::invalidArtifact);
  e.path_ = std::move(path);
  e.reason_ = std::move(reason);
  e.description_ = "Downloaded artifact for " + e.path_ + " is invalid (" + e.reason_ + "); refusing to cache it.";
  return e;
}

DownloadError DownloadError::networkDisabled(std::string operation) {
  DownloadError e(Kind::networkDisabled);
  e.operation_ = std::move(operation);
  e.description_ = "Hearken offline mode: " + e.operation_ + " blocked";
  return e;
}

DownloadError DownloadError::modelMissing(std::string repo, std::vector<std::string> missing) {
  DownloadError e(Kind::modelMissing);
  e.repo_ = std::move(repo);
  e.missing_ = std::move(missing);
  std::string joined;
  for (std::size_t i = 0; i < e.missing_.size(); ++i) joined += (i ? ", " : "") + e.missing_[i];
  e.description_ = "Hearken offline mode: required models missing for " + e.repo_ + ": " + joined;
  return e;
}

DownloadError DownloadError::invalidResponse() {
  DownloadError e(Kind::invalidResponse);
  e.description_ = "Received an invalid response from Hugging Face.";
  return e;
}

DomainError::DomainError(std::string domain, long code, std::string description, std::string filePath,
                         std::shared_ptr<const DomainError> underlying)
    : domain_(std::move(domain)),
      code_(code),
      description_(std::move(description)),
      filePath_(std::move(filePath)),
      underlying_(std::move(underlying)) {}

DomainError DomainError::httpStatus(int status) {
  return DomainError(errordomain::http, status,
                     "The operation couldn't be completed. (HTTP error " + std::to_string(status) + ".)");
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace hearken
