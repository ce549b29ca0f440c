#include "quill/meetings/meeting_api_error.h"

namespace quill {

namespace {

// A request that got no reply, in the words the user sees.
std::string describeTransport(const base::HttpError& error) {
  switch (error.kind) {
    case base::HttpErrorKind::timedOut: return "The request timed out.";
    case base::HttpErrorKind::cannotFindHost: return "A server with the specified hostname could not be found.";
    case base::HttpErrorKind::cannotConnectToHost: return "Could not connect to the server.";
    case base::HttpErrorKind::networkConnectionLost: return "The network connection was lost.";
    case base::HttpErrorKind::notConnectedToInternet: return "The Internet connection appears to be offline.";
    case base::HttpErrorKind::secureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case base::HttpErrorKind::tooManyRedirects: return "Too many HTTP redirects.";
    case base::HttpErrorKind::badURL: return "Unsupported URL.";
    case base::HttpErrorKind::cancelled: return "Cancelled.";
    case base::HttpErrorKind::aborted:
    case base::HttpErrorKind::cannotReadBody:
    case base::HttpErrorKind::other: break;
  }
  return "The request could not be completed.";
}

}  // namespace

std::string MeetingAPIError::description() const {
  switch (kind) {
    case Kind::server:
      return "The Quillmate server couldn't process this meeting (" + std::to_string(status) + ").";
    case Kind::notAuthenticated: return "You need to sign in to Quillmate to record meetings.";
    case Kind::notConfigured: return "Meeting recording isn't available on your account yet.";
    case Kind::malformedResponse: return "The Quillmate server sent an unexpected response.";
    case Kind::transport: return describeTransport(transportError);
  }
  return {};
}

}  // namespace quill
