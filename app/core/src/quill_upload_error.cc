#include "quill/core/quill_upload_error.h"

namespace quill {

std::optional<std::string> QuillUploadError::errorDescription() const {
  switch (kind) {
    case Kind::uploadURLFailed:
    case Kind::audioUploadFailed:
      return "Your recording couldn't be uploaded. Please check your connection and try again.";
    case Kind::createFailed: return std::string(kGenericDescription);
    case Kind::processingFailed: return reason ? *reason : std::string(kGenericDescription);
    case Kind::notAuthenticated: return "You need to be signed in to use this mode.";
    case Kind::timedOut:
      return "This is taking longer than expected. Your quill may still appear in your library shortly.";
    case Kind::postUnavailable: return "Your quill was created but couldn't be loaded. It's in your library.";
    case Kind::transport: return reason;
    case Kind::decoding:
    case Kind::unreadableRecording: return std::nullopt;
  }
  return std::nullopt;
}

std::string QuillUploadError::describe() const { return errorDescription().value_or(detail); }

QuillUploadError QuillUploadError::of(Kind kind, int status, std::string detail) {
  QuillUploadError error;
  error.kind = kind;
  error.status = status;
  error.detail = std::move(detail);
  return error;
}

}  // namespace quill
