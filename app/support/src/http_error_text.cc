#include "quill/support/http_error_text.h"

namespace quill {

std::string describeForUser(const base::HttpError& error) {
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

}  // namespace quill
