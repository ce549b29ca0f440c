#pragma once
// QuillUploadError: why a run of the post pipeline (note, message, article)
// failed. The first seven kinds are the pipeline's own, each with the text
// the user is shown; the last three pass on a failure from below (the
// network, a reply that does not decode, the recording file). A network
// failure is shown in its own words ("The network connection was lost.");
// the other two get the generic text.

#include <optional>
#include <string>

namespace quill {

struct QuillUploadError {
  enum class Kind {
    uploadURLFailed,    // `status`
    audioUploadFailed,  // `status`
    createFailed,       // `status`, `body`
    processingFailed,   // `reason`
    notAuthenticated,
    timedOut,
    postUnavailable,
    transport,            // no HTTP reply: `detail`, and `reason` for the user
    decoding,             // a reply that does not decode: `detail`
    unreadableRecording,  // `detail`
  };

  Kind kind = Kind::transport;
  // The HTTP status, -1 when there was no HTTP reply (and, for
  // audioUploadFailed, when the upload address is not one we send to).
  int status = -1;
  std::string body;
  std::optional<std::string> reason;
  // For the console: what went wrong, never a token.
  std::string detail;

  bool operator==(const QuillUploadError&) const = default;

  static constexpr const char* kGenericDescription = "Your recording couldn't be processed. Please try again.";

  // The user-facing text of the pipeline's own kinds; nullopt for the
  // failures passed on from below.
  std::optional<std::string> errorDescription() const;
  // errorDescription(), else `detail`: what analytics and the console get.
  std::string describe() const;

  static QuillUploadError of(Kind kind, int status = -1, std::string detail = {});
};

}  // namespace quill
