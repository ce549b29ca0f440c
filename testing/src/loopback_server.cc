#include "testing/loopback_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace qmtest {

std::optional<std::string> ReceivedRequest::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

const ReceivedPart* ReceivedRequest::part(std::string_view name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

namespace {

struct Route {
  std::string method;
  std::regex pattern;
  LoopbackServer::Handler handler;
};

// httplib adds the peer's and its own address as pseudo header fields.
bool isPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The port of a socket's own end (`peer` false) or of its peer's, if it is a TCP socket.
std::optional<int> socketPort(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return std::nullopt;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(raw)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(raw)->sin6_port);
  return std::nullopt;
}

// Shuts down the server's end of the connection that carried `req`, so the
// client sees it close without a byte of answer. httplib does not hand out
// its sockets; the connection is the one socket of this process whose own
// port is the server's and whose peer's port is the client's.
void closeConnectionOf(const httplib::Request& req) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    if (socketPort(fd, false) == req.local_port && socketPort(fd, true) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::string host;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // requests recorded, stalls released, stopping
  std::vector<Route> routes;
  std::vector<ReceivedRequest> received;
  std::uint64_t releaseGeneration = 0;
  bool stopping = false;

  // Waits up to `duration`, or until stalls are released (after `since`, a
  // release generation; by default from now on) or the server stops.
  // Returns false when the server is stopping.
  bool stall(std::chrono::milliseconds duration, std::optional<std::uint64_t> since = std::nullopt) {
    std::unique_lock lock(mutex);
    const auto generation = since.value_or(releaseGeneration);
    changed.wait_for(lock, duration, [&] { return stopping || releaseGeneration != generation; });
    return !stopping;
  }

  static ReceivedRequest convert(const httplib::Request& req, std::string body, std::vector<ReceivedPart> parts) {
    ReceivedRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) {
      if (!isPseudoHeader(name)) request.headers.add(name, value);
    }
    request.body = std::move(body);
    request.parts = std::move(parts);
    return request;
  }

  // The release generation the request was recorded in: a test that saw the
  // request and then released the stalls releases its stall too, even one
  // that begins only after the release.
  std::uint64_t record(const ReceivedRequest& request) {
    std::lock_guard lock(mutex);
    received.push_back(request);
    changed.notify_all();
    return releaseGeneration;
  }

  std::optional<Handler> match(ReceivedRequest& request) const {
    std::lock_guard lock(mutex);
    const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
    for (const auto& route : routes) {
      std::smatch groups;
      if (route.method != method && route.method != "*") continue;
      if (!std::regex_match(request.path, groups, route.pattern)) continue;
      for (std::size_t i = 1; i < groups.size(); ++i) request.matches.push_back(groups[i].str());
      return route.handler;
    }
    return std::nullopt;
  }

  void respond(const httplib::Request& req, httplib::Response& res, std::string body,
               std::vector<ReceivedPart> parts) {
    ReceivedRequest request = convert(req, std::move(body), std::move(parts));
    auto handler = match(request);
    const std::uint64_t recordedIn = record(request);
    ServerResponse response;
    if (handler) {
      (*handler)(request, response);
    } else {
      response.status = 404;
      response.setBody("Not Found", "text/plain");
    }
    if (response.dropConnection) {
      closeConnectionOf(req);
      return;
    }
    if (response.stallBeforeHead.count() > 0 && !stall(response.stallBeforeHead, recordedIn)) {
      res.status = 503;
      return;
    }
    write(response, res);
  }

  void write(const ServerResponse& response, httplib::Response& res) {
    res.status = response.status;
    for (const auto& [name, value] : response.headers.fields()) res.set_header(name, value);
    bool plain = !response.chunked && !response.cutAfterBytes && !response.stallAfterBytes;
    if (plain && !response.sharedBody) {
      if (!response.body.empty() || !response.contentType.empty()) res.set_content(response.body, response.contentType);
      return;
    }
    auto body = response.sharedBody ? response.sharedBody : std::make_shared<const std::string>(response.body);
    if (plain) {
      if (body->empty()) {
        res.set_content("", response.contentType);
        return;
      }
      // Straight from the shared body; httplib picks the requested range.
      res.set_content_provider(body->size(), response.contentType,
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               });
      return;
    }
    auto stallAt = response.stallAfterBytes;
    auto stallFor = response.stallFor;
    auto cutAt = response.cutAfterBytes;
    auto stalled = std::make_shared<bool>(false);
    // Writes the body up to the next stall or cut point per call.
    auto provide = [this, body, stallAt, stallFor, cutAt, stalled](std::size_t offset, httplib::DataSink& sink) {
      if (cutAt && offset >= *cutAt) return false;
      if (stallAt && offset >= *stallAt && !*stalled) {
        *stalled = true;
        if (!stall(stallFor)) return false;
      }
      std::size_t end = body->size();
      if (stallAt && !*stalled) end = std::min(end, *stallAt);
      if (cutAt) end = std::min(end, *cutAt);
      if (end > offset && !sink.write(body->data() + offset, end - offset)) return false;
      return true;
    };
    if (response.chunked) {
      res.set_chunked_content_provider(response.contentType,
                                       [provide, body, cutAt](std::size_t offset, httplib::DataSink& sink) {
                                         bool cut = cutAt && offset >= *cutAt;
                                         if (!cut && offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         return provide(offset, sink);
                                       });
    } else {
      res.set_content_provider(body->size(), response.contentType,
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    }
  }
};

LoopbackServer::LoopbackServer(LoopbackServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  auto& server = impl->server;
  if (options.keepAlive) {
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(1);  // bounds how long stop() waits for an idle connection
  } else {
    server.set_keep_alive_max_count(1);
  }

  auto plain = [impl](const httplib::Request& req, httplib::Response& res) { impl->respond(req, res, {}, {}); };
  auto withContent = [impl](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    std::string body;
    std::vector<ReceivedPart> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& header) {
            parts.push_back(ReceivedPart{header.name, header.filename, header.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t length) {
            if (!parts.empty()) parts.back().content.append(data, length);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t length) {
        body.append(data, length);
        return true;
      });
    }
    impl->respond(req, res, std::move(body), std::move(parts));
  };
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Delete(".*", plain);
  server.Post(".*", withContent);
  server.Put(".*", withContent);
  server.Patch(".*", withContent);
  server.Delete(".*", withContent);

  impl->host = options.host;
  impl->port = server.bind_to_any_port(impl->host);
  if (impl->port <= 0) throw std::runtime_error("LoopbackServer: cannot bind to " + impl->host);
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // The socket already listens; wait until the accept loop runs so that
  // stop() can end it.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::baseUrl() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }

std::string LoopbackServer::url(std::string_view path) const { return baseUrl() + std::string(path); }

void LoopbackServer::on(std::string method, std::string pathPattern, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(Route{std::move(method), std::regex(pathPattern), std::move(handler)});
}

void LoopbackServer::respond(std::string method, std::string pathPattern, int status, std::string body,
                             std::string contentType) {
  on(std::move(method), std::move(pathPattern),
     [status, body = std::move(body), contentType = std::move(contentType)](const ReceivedRequest&,
                                                                            ServerResponse& response) {
       response.status = status;
       response.setBody(body, contentType);
     });
}

void LoopbackServer::redirect(std::string pathPattern, std::string location, int status) {
  on("*", std::move(pathPattern), [location = std::move(location), status](const ReceivedRequest&,
                                                                            ServerResponse& response) {
    response.redirect(location, status);
  });
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received.size();
}

std::optional<ReceivedRequest> LoopbackServer::lastRequest() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->received.empty()) return std::nullopt;
  return impl_->received.back();
}

void LoopbackServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

void LoopbackServer::releaseStalls() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->releaseGeneration;
  impl_->changed.notify_all();
}

}  // namespace qmtest
