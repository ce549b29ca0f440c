#pragma once
// UltraDownloadError: the model archive downloader's own failures; what()
// is the text the user reads. Transport failures arrive as the speech
// engine's "URLError" DomainError, file-system failures as
// std::filesystem::filesystem_error, cancellation as CancellationError.

#include <cstdint>
#include <exception>
#include <string>

namespace quill {

class UltraDownloadError : public std::exception {
 public:
  enum class Kind { badResponse, extractFailed, noRangeSupport, checksumMismatch, notEnoughSpace };

  // "The model server gave an unexpected response (<detail>)."
  static UltraDownloadError badResponse(std::string detail);
  // "The model archive couldn't be unpacked (<detail>)."
  static UltraDownloadError extractFailed(std::string detail);
  // "The model server doesn't support resumable downloads."
  static UltraDownloadError noRangeSupport();
  // "The downloaded model failed verification. Please try again."
  static UltraDownloadError checksumMismatch();
  // "There isn't enough free disk space for the speech model (<n> MB needed)."
  static UltraDownloadError notEnoughSpace(std::int64_t bytesNeeded);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  UltraDownloadError(Kind kind, std::string detail, std::string description)
      : kind_(kind), detail_(std::move(detail)), description_(std::move(description)) {}
  Kind kind_;
  std::string detail_;
  std::string description_;
};

}  // namespace quill
