#include "quill/ultra/ultra_download_error.h"

namespace quill {

UltraDownloadError UltraDownloadError::badResponse(std::string detail) {
  std::string description = "The model server gave an unexpected response (" + detail + ").";
  return {Kind::badResponse, std::move(detail), std::move(description)};
}

UltraDownloadError UltraDownloadError::extractFailed(std::string detail) {
  std::string description = "The model archive couldn't be unpacked (" + detail + ").";
  return {Kind::extractFailed, std::move(detail), std::move(description)};
}

UltraDownloadError UltraDownloadError::noRangeSupport() {
  return {Kind::noRangeSupport, {}, "The model server doesn't support resumable downloads."};
}

UltraDownloadError UltraDownloadError::checksumMismatch() {
  return {Kind::checksumMismatch, {}, "The downloaded model failed verification. Please try again."};
}

UltraDownloadError UltraDownloadError::notEnoughSpace(std::int64_t bytesNeeded) {
  const std::string megabytes = std::to_string((bytesNeeded + 999'999) / 1'000'000);
  return {Kind::notEnoughSpace, megabytes,
          "There isn't enough free disk space for the speech model (" + megabytes + " MB needed)."};
}

}  // namespace quill
