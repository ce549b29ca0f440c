#include "quill/meetings/meeting_api_error.h"

#include "quill/support/http_error_text.h"

namespace quill {

std::string MeetingAPIError::description() const {
  switch (kind) {
    case Kind::server:
      return "The Quillmate server couldn't process this meeting (" + std::to_string(status) + ").";
    case Kind::notAuthenticated: return "You need to sign in to Quillmate to record meetings.";
    case Kind::notConfigured: return "Meeting recording isn't available on your account yet.";
    case Kind::malformedResponse: return "The Quillmate server sent an unexpected response.";
    case Kind::transport: return describeForUser(transportError);
  }
  return {};
}

}  // namespace quill
