#include "testing/hub_server.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/sha256.h"

namespace qmtest {
namespace {

std::string encodePath(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string key(const std::string& a, const std::string& b) { return a + "|" + b; }

std::string etagOfDigest(const std::string& sha256) { return "\"" + sha256.substr(0, 40) + "\""; }

}  // namespace

std::string HubServer::sha256(const std::string& content) { return base::sha256Hex(content); }

std::string HubServer::etag(const std::string& content) { return etagOfDigest(sha256(content)); }

HubServer::HubServer() {
  server_.get(R"(/api/models/([^/]+/[^/]+)/tree/main(/.*)?)",
              [this](const ReceivedRequest& request, ServerResponse& response) { serveListing(request, response); });
  server_.get(R"(/([^/]+/[^/]+)/resolve/main/(.+))",
              [this](const ReceivedRequest& request, ServerResponse& response) { serveFile(request, response); });
}

void HubServer::addFile(const std::string& repo, const std::string& path, std::string content, bool largeFile) {
  std::lock_guard lock(mutex_);
  const std::string digest = sha256(content);
  const std::size_t size = content.size();
  StoredFile file{std::make_shared<const std::string>(std::move(content)), etagOfDigest(digest), digest, size,
                  largeFile};
  repos_[repo][path] = std::move(file);
}

void HubServer::removeFile(const std::string& repo, const std::string& path) {
  std::lock_guard lock(mutex_);
  repos_[repo].erase(path);
}

void HubServer::corruptFile(const std::string& repo, const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  auto& stored = repos_[repo][path];
  stored.etag = etag(content);
  stored.content = std::make_shared<const std::string>(std::move(content));
}

std::optional<std::string> HubServer::file(const std::string& repo, const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto r = repos_.find(repo);
  if (r == repos_.end()) return std::nullopt;
  auto f = r->second.find(path);
  if (f == r->second.end()) return std::nullopt;
  return *f->second.content;
}

void HubServer::setPageSize(std::size_t entries) {
  std::lock_guard lock(mutex_);
  pageSize_ = entries;
}

void HubServer::setRelativePageLinks(bool relative) {
  std::lock_guard lock(mutex_);
  relativePageLinks_ = relative;
}

void HubServer::setListing(const std::string& repo, const std::string& folder, std::string body, int status,
                           std::string contentType, base::HttpHeaders headers) {
  std::lock_guard lock(mutex_);
  listings_[key(repo, folder)] = {std::move(body), status, std::move(contentType), std::move(headers)};
}

void HubServer::adjustNext(const std::string& repo, const std::string& path, Adjust adjust) {
  std::lock_guard lock(mutex_);
  adjustments_[key(repo, path)].push_back(std::move(adjust));
}

void HubServer::cutNext(const std::string& repo, const std::string& path, std::size_t bytes) {
  adjustNext(repo, path, [bytes](const ReceivedRequest&, ServerResponse& response) { response.cutAfterBytes = bytes; });
}

void HubServer::failNext(const std::string& repo, const std::string& path, int status, std::string body,
                         base::HttpHeaders headers, std::string contentType) {
  adjustNext(repo, path, [=](const ReceivedRequest&, ServerResponse& response) {
    response = ServerResponse{};
    response.status = status;
    response.headers = headers;
    response.setBody(body, contentType);
    response.chunked = true;  // sent as is, whatever Range the request asked for
  });
}

void HubServer::wrongRangeNext(const std::string& repo, const std::string& path) {
  adjustNext(repo, path, [this, repo, path](const ReceivedRequest&, ServerResponse& response) {
    auto content = file(repo, path).value_or("");
    response.status = 206;
    response.headers.set("Content-Range", "bytes 0-" + std::to_string(content.size() - 1) + "/" +
                                              std::to_string(content.size()));
    response.body = content;
    response.chunked = true;  // sent as is, not cut to the requested range
  });
}

std::vector<ReceivedRequest> HubServer::fileRequests(const std::string& repo, const std::string& path) const {
  std::vector<ReceivedRequest> out;
  for (auto& request : server_.requests()) {
    if (request.path == "/" + repo + "/resolve/main/" + path) out.push_back(request);
  }
  return out;
}

std::vector<ReceivedRequest> HubServer::listingRequests() const {
  std::vector<ReceivedRequest> out;
  for (auto& request : server_.requests()) {
    if (request.path.rfind("/api/models/", 0) == 0) out.push_back(request);
  }
  return out;
}

void HubServer::serveFile(const ReceivedRequest& request, ServerResponse& response) {
  const std::string repo = request.matches.at(0);
  const std::string path = request.matches.at(1);
  Adjust adjust;
  std::optional<StoredFile> stored;
  {
    std::lock_guard lock(mutex_);
    auto& queue = adjustments_[key(repo, path)];
    if (!queue.empty()) {
      adjust = std::move(queue.front());
      queue.erase(queue.begin());
    }
    if (auto r = repos_.find(repo); r != repos_.end()) {
      if (auto f = r->second.find(path); f != r->second.end()) stored = f->second;
    }
  }
  if (!stored) {
    response.status = 404;
    response.setBody("Entry not found", "text/plain");
  } else {
    const std::string& content = *stored->content;
    const std::string& tag = stored->etag;
    response.headers.set("ETag", tag);
    response.contentType = "application/octet-stream";
    auto range = request.header("Range");
    auto ifRange = request.header("If-Range");
    if (range && range->rfind("bytes=", 0) == 0 && (!ifRange || *ifRange == tag)) {
      const std::size_t start = std::stoull(range->substr(6));
      if (start >= content.size()) {
        response.status = 416;
        response.headers.set("Content-Range", "bytes */" + std::to_string(content.size()));
        response.body.clear();
      } else {
        // The loopback server cuts the full body to the requested range and
        // writes Content-Range itself.
        response.status = 206;
        response.sharedBody = stored->content;
      }
    } else {
      response.status = 200;
      response.sharedBody = stored->content;
      // A whole body despite a Range header: chunked, so that it is sent uncut.
      response.chunked = range.has_value();
    }
  }
  if (adjust) {
    // Adjustments work on a copy of the body they can change.
    if (response.sharedBody) response.body = *std::exchange(response.sharedBody, nullptr);
    adjust(request, response);
  }
}

void HubServer::serveListing(const ReceivedRequest& request, ServerResponse& response) {
  const std::string repo = request.matches.at(0);
  std::string folder = request.matches.size() > 1 ? request.matches.at(1) : "";
  if (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  std::lock_guard lock(mutex_);
  if (auto overridden = listings_.find(key(repo, folder)); overridden != listings_.end()) {
    response.status = overridden->second.status;
    response.headers = overridden->second.headers;
    response.setBody(overridden->second.body, overridden->second.contentType);
    return;
  }
  auto r = repos_.find(repo);
  if (r == repos_.end()) {
    response.status = 404;
    response.setBody(R"({"error":"Repository not found"})", "application/json");
    return;
  }
  const std::string prefix = folder.empty() ? "" : folder + "/";
  std::set<std::string> directories;
  nlohmann::json files = nlohmann::json::array();
  for (const auto& [path, stored] : r->second) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string rest = path.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash != std::string::npos) {
      directories.insert(prefix + rest.substr(0, slash));
      continue;
    }
    nlohmann::json entry = {{"type", "file"}, {"oid", stored.listedSha256.substr(0, 40)},
                            {"size", stored.listedSize}, {"path", path}};
    if (stored.largeFile) {
      entry["lfs"] = {{"oid", stored.listedSha256}, {"size", stored.listedSize}, {"pointerSize", 134}};
    }
    files.push_back(entry);
  }
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& directory : directories) {
    entries.push_back({{"type", "directory"}, {"oid", "0000000000000000000000000000000000000000"}, {"size", 0},
                       {"path", directory}});
  }
  for (auto& entry : files) entries.push_back(entry);

  std::size_t start = 0;
  if (auto cursor = request.queryValue("cursor")) start = std::stoull(*cursor);
  std::size_t end = entries.size();
  if (pageSize_ > 0 && start + pageSize_ < entries.size()) {
    end = start + pageSize_;
    const std::string next = (relativePageLinks_ ? std::string() : server_.baseUrl()) + "/api/models/" + repo +
                             "/tree/main" + (folder.empty() ? "" : "/" + encodePath(folder)) +
                             "?cursor=" + std::to_string(end);
    response.headers.add("Link", "<" + next + ">; rel=\"next\"");
  }
  nlohmann::json page = nlohmann::json::array();
  for (std::size_t i = std::min(start, entries.size()); i < end; ++i) page.push_back(entries[i]);
  response.status = 200;
  response.setBody(page.dump(), "application/json");
}

}  // namespace qmtest
