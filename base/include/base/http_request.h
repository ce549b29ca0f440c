#pragma once
// HttpRequest: everything about one request. A plain value; the handlers in
// it are called on the HttpClient's worker thread while the transfer runs and
// must be quick and thread-safe (they may call HttpTask::cancel()).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_body.h"
#include "base/http_headers.h"
#include "base/http_response.h"

namespace base {

struct HttpProgress {
  std::int64_t bytesReceived = 0;  // response body bytes so far
  std::int64_t bytesExpected = -1; // response body size, -1 when unknown
  std::int64_t bytesSent = 0;      // request body bytes so far
  std::int64_t bytesToSend = 0;    // request body size
  bool operator==(const HttpProgress&) const = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // http:// or https:// only
  HttpHeaders headers;
  HttpBody body;

  // Idle time-out: the request fails with `timedOut` when no byte has moved
  // (sent or received) for this long, at any stage. Zero means none.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // Optional limit on establishing the connection (name lookup, TCP, TLS).
  std::optional<std::chrono::milliseconds> connectTimeout;

  // Redirects. When followed, an "Authorization" header is sent to the
  // original scheme, host and port only, never to another one.
  bool followRedirects = true;
  int maxRedirects = 10;
  // When set, a redirect is followed only to the scheme of `url` (an https
  // request never continues over plain http, nor the other way round); a
  // redirect elsewhere fails with `badURL`.
  bool redirectsKeepScheme = false;

  // Proxy for this request, e.g. "http://proxy.example:3128". Without one the
  // request connects directly; proxy environment variables are ignored.
  std::optional<std::string> proxy;

  // Called once when the final response head has arrived, before any body
  // byte is delivered (or, without a body, before completion). Its body is
  // empty. Returning false stops the transfer; it then fails with `aborted`.
  std::function<bool(const HttpResponse& head)> onResponse;

  // When set, the response body goes here chunk by chunk instead of into
  // HttpResponse::body. Returning false stops the transfer (`aborted`).
  std::function<bool(std::string_view chunk)> onData;

  // Progress, called when a count has changed.
  std::function<void(const HttpProgress&)> onProgress;

  // Convenience constructors for the common cases.
  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url, HttpBody body);
  static HttpRequest put(std::string url, HttpBody body);
};

}  // namespace base
