#pragma once
// HttpError: why a request produced no HTTP response. An HTTP error status
// (404, 500...) is not an HttpError: it arrives as an HttpResponse and the
// caller decides what it means.

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class HttpErrorKind {
  timedOut,                // no byte moved for the request's time-out, or the connect time-out passed
  cannotFindHost,          // the host (or the proxy) name did not resolve
  cannotConnectToHost,     // the connection was refused or could not be made (also: the host is unreachable)
  networkConnectionLost,   // the connection broke during the exchange (also a truncated body)
  notConnectedToInternet,  // no route to the network at all: it is down or unreachable
  secureConnectionFailed,  // TLS handshake or certificate verification failed
  tooManyRedirects,        // more redirects than the request allows
  badURL,                  // the URL is malformed or its scheme is not http/https
  cancelled,               // HttpTask::cancel() or HttpClient::shutdown()
  aborted,                 // the request's own response or data handler stopped the transfer
  cannotReadBody,          // the request body file could not be opened or read to its end
  other,
};

// Stable names ("timedOut", ...), and back; unknown text yields nullopt.
std::string_view toString(HttpErrorKind kind);
std::optional<HttpErrorKind> httpErrorKindFromString(std::string_view text);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::other;
  int curlCode = 0;     // the transport's own code (0 when the failure is not the transport's)
  std::string message;  // for logs; never contains request headers or bodies
  // The system's error number (errno) of a connection that could not be
  // made, 0 otherwise: EHOSTUNREACH tells a host that does not answer from
  // one that refused.
  int osError = 0;

  bool operator==(const HttpError&) const = default;
};

}  // namespace base
