#pragma once
// MeetingAPIError: why a request of the meeting API client failed.
// description() is the text the user sees. A regular value type.

#include <string>

#include "base/http_error.h"
#include "base/result.h"

namespace quill {

struct MeetingAPIError {
  enum class Kind {
    server,             // a status the client does not map otherwise: `status`, `body`
    notAuthenticated,   // no usable sign-in, or 401/403
    notConfigured,      // 503
    malformedResponse,  // a reply that cannot be read
    transport,          // no reply: `transportError`
  };

  Kind kind = Kind::malformedResponse;
  int status = 0;
  // The reply's body as UTF-8 text (empty when it is not valid UTF-8); kept,
  // never shown.
  std::string body;
  base::HttpError transportError;

  static MeetingAPIError server(int status, std::string body) { return {Kind::server, status, std::move(body), {}}; }
  static MeetingAPIError notAuthenticated() { return {Kind::notAuthenticated, 0, {}, {}}; }
  static MeetingAPIError notConfigured() { return {Kind::notConfigured, 0, {}, {}}; }
  static MeetingAPIError malformedResponse() { return {Kind::malformedResponse, 0, {}, {}}; }
  static MeetingAPIError transport(base::HttpError error) { return {Kind::transport, 0, {}, std::move(error)}; }

  // "The Quillmate server couldn't process this meeting (500).", "You need
  // to sign in to Quillmate to record meetings.", "Meeting recording isn't
  // available on your account yet.", "The Quillmate server sent an
  // unexpected response.", or the transport failure in words.
  std::string description() const;

  bool operator==(const MeetingAPIError&) const = default;
};

template <class T>
using MeetingAPIResult = base::Result<T, MeetingAPIError>;

}  // namespace quill
