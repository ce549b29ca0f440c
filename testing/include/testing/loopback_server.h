#pragma once
// LoopbackServer: a real HTTP server on 127.0.0.1 with an ephemeral port, for
// tests. It runs on its own threads and accepts connections before the
// constructor returns. Handlers are matched in registration order (the first
// whose method matches and whose regular expression matches the whole path
// wins; unmatched requests get 404). Every request received is recorded, in
// order of arrival, whether a handler matched or not.
//
// Misbehaviour on purpose: a response can stall before its head, stall in the
// middle of its body, close the connection after part of its body, or close
// it right after the request was read, without any answer. Stalls end when
// the server stops or releaseStalls() is called, so a test never waits on a
// stalled handler at tear-down.
//
// By default connections are closed after each response (no keep-alive), so
// a server stops at once even while clients are alive. A server made with
// `keepAlive` keeps connections open between requests, as real servers do;
// it then stops within about a second while a client holds a connection.
// Thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_headers.h"

namespace qmtest {

struct ReceivedPart {
  std::string name;
  std::string fileName;  // empty for a text field
  std::string contentType;
  std::string content;
  bool operator==(const ReceivedPart&) const = default;
};

struct ReceivedRequest {
  std::string method;
  std::string path;                                   // decoded, without the query
  std::multimap<std::string, std::string> query;      // decoded query parameters
  base::HttpHeaders headers;
  std::string body;                                   // empty for multipart bodies
  std::vector<ReceivedPart> parts;                    // multipart/form-data parts in order
  std::vector<std::string> matches;                   // regex groups of the matched route

  std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
  std::optional<std::string> queryValue(const std::string& name) const;
  const ReceivedPart* part(std::string_view name) const;
};

struct ServerResponse {
  int status = 200;
  base::HttpHeaders headers;
  std::string body;
  std::string contentType = "text/plain";
  // A large body served in place of `body`, shared rather than copied.
  std::shared_ptr<const std::string> sharedBody;

  // Misbehaviour (all optional).
  std::chrono::milliseconds stallBeforeHead{0};  // wait before the head is sent
  std::optional<std::size_t> stallAfterBytes;    // send this many body bytes, then stall...
  std::chrono::milliseconds stallFor = std::chrono::hours(1);  // ...for this long
  std::optional<std::size_t> cutAfterBytes;      // send this many body bytes, then close
  bool chunked = false;                          // chunked transfer instead of Content-Length
  bool dropConnection = false;                   // close the connection without answering

  void setBody(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
  }
  void redirect(std::string location, int code = 302) {
    status = code;
    headers.set("Location", std::move(location));
  }
};

struct LoopbackServerOptions {
  bool keepAlive = false;  // keep connections open between requests
  // The address it listens on: the loopback address, or one of a test's own
  // network namespace (a server on the other end of a link).
  std::string host = "127.0.0.1";
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, ServerResponse&)>;

  LoopbackServer() : LoopbackServer(LoopbackServerOptions{}) {}
  explicit LoopbackServer(LoopbackServerOptions options);
  ~LoopbackServer();  // stop()
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;
  // "http://<host>:<port>"
  std::string baseUrl() const;
  // baseUrl() + path
  std::string url(std::string_view path) const;

  // Registers a handler; may be called while the server runs. `pathPattern`
  // is an ECMAScript regular expression matched against the whole path.
  void on(std::string method, std::string pathPattern, Handler handler);
  void get(std::string pathPattern, Handler handler) { on("GET", std::move(pathPattern), std::move(handler)); }
  void post(std::string pathPattern, Handler handler) { on("POST", std::move(pathPattern), std::move(handler)); }
  void put(std::string pathPattern, Handler handler) { on("PUT", std::move(pathPattern), std::move(handler)); }
  void patch(std::string pathPattern, Handler handler) { on("PATCH", std::move(pathPattern), std::move(handler)); }
  void del(std::string pathPattern, Handler handler) { on("DELETE", std::move(pathPattern), std::move(handler)); }
  // Answers any method on matching paths with a fixed status and body.
  void respond(std::string method, std::string pathPattern, int status, std::string body,
               std::string contentType = "text/plain");
  // Redirects any method on matching paths to `location` (another server's URL, for example).
  void redirect(std::string pathPattern, std::string location, int status = 302);

  // The requests received so far.
  std::vector<ReceivedRequest> requests() const;
  std::size_t requestCount() const;
  std::optional<ReceivedRequest> lastRequest() const;
  void clearRequests();
  // Waits (in real time) until at least `count` requests arrived.
  bool waitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Ends the stalls in progress now, and the stall before the head of every
  // request recorded already (its handler may not have begun to wait yet);
  // responses go on as if they had ended.
  void releaseStalls();

  // Stops accepting, ends stalls and joins the server's threads. Idempotent.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qmtest
