#include "testing/model_server.h"

#include "testing/hub_server.h"

namespace qmtest {

namespace {

const std::string kArchiveName = "parakeet-tdt-0.6b-v3.tar";

std::optional<ModelServer::Range> parseRange(const std::optional<std::string>& header, std::int64_t size) {
  if (!header || header->rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string spec = header->substr(6);
  const auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  ModelServer::Range range;
  range.first = std::stoll(spec.substr(0, dash));
  range.last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : size - 1;
  return range;
}

std::string contentRange(std::int64_t first, std::int64_t last, std::int64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

// A body sent exactly as given, whatever range was asked for.
void sendAsIs(ServerResponse& response, int status, std::string body) {
  response.status = status;
  response.sharedBody.reset();
  response.body = std::move(body);
  response.contentType = "application/x-tar";
  response.chunked = true;
}

}  // namespace

ModelServer::ModelServer(std::string archive)
    : server_(LoopbackServerOptions{.keepAlive = true}), archive_(std::make_shared<const std::string>(std::move(archive))) {
  const std::string base = kPath;
  server_.get(base + "/" + kArchiveName + ".sha256", [this](const ReceivedRequest&, ServerResponse& response) {
    std::lock_guard lock(mutex_);
    response.status = checksumStatus_;
    response.setBody(checksumFile_.value_or(sha256(*archive_) + "  " + kArchiveName + "\n"), "text/plain");
  });
  server_.get(base + "/" + kArchiveName,
              [this](const ReceivedRequest& request, ServerResponse& response) { serveArchive(request, response); });
}

ModelServer::~ModelServer() { server_.stop(); }

std::string ModelServer::sha256(const std::string& content) { return HubServer::sha256(content); }

void ModelServer::setArchive(std::string archive) {
  std::lock_guard lock(mutex_);
  archive_ = std::make_shared<const std::string>(std::move(archive));
}

void ModelServer::setChecksumFile(std::optional<std::string> text, int status) {
  std::lock_guard lock(mutex_);
  checksumFile_ = std::move(text);
  checksumStatus_ = status;
}

void ModelServer::setRangesSupported(bool supported) {
  std::lock_guard lock(mutex_);
  rangesSupported_ = supported;
}

void ModelServer::failHead(std::optional<int> status) {
  std::lock_guard lock(mutex_);
  headFailure_ = status;
}

void ModelServer::adjustNextRange(Adjust adjust) {
  std::lock_guard lock(mutex_);
  adjustments_.push_back(std::move(adjust));
}

void ModelServer::cutNextRange(std::size_t bytes) {
  // The body is served from the whole archive at the range's offset, so the
  // cut point counts from the archive's start.
  adjustNextRange([bytes](const Range& range, ServerResponse& response) {
    response.cutAfterBytes = static_cast<std::size_t>(range.first) + bytes;
  });
}

void ModelServer::emptyNextRange() {
  adjustNextRange([this](const Range& range, ServerResponse& response) {
    sendAsIs(response, 206, "");
    response.headers.set("Content-Range", contentRange(range.first, range.last, static_cast<std::int64_t>(archive().size())));
  });
}

void ModelServer::misplaceNextRange() {
  adjustNextRange([this](const Range& range, ServerResponse& response) {
    const auto size = static_cast<std::int64_t>(archive().size());
    const std::int64_t first = range.first + 1;
    sendAsIs(response, 206, archive().substr(static_cast<std::size_t>(first), static_cast<std::size_t>(range.last - first + 1)));
    response.headers.set("Content-Range", contentRange(first, range.last, size));
  });
}

void ModelServer::overfillNextRange(std::size_t extra) {
  adjustNextRange([this, extra](const Range& range, ServerResponse& response) {
    const auto size = static_cast<std::int64_t>(archive().size());
    const std::size_t length = static_cast<std::size_t>(range.last - range.first + 1) + extra;
    sendAsIs(response, 206, archive().substr(static_cast<std::size_t>(range.first), length));
    response.headers.set("Content-Range", contentRange(range.first, range.last, size));
  });
}

void ModelServer::failNextRange(int status) {
  adjustNextRange([status](const Range&, ServerResponse& response) { sendAsIs(response, status, "unavailable"); });
}

void ModelServer::serveArchive(const ReceivedRequest& request, ServerResponse& response) {
  std::shared_ptr<const std::string> archive;
  Adjust adjust;
  std::optional<int> headFailure;
  bool ranges = true;
  {
    std::lock_guard lock(mutex_);
    archive = archive_;
    headFailure = headFailure_;
    ranges = rangesSupported_;
  }
  const auto size = static_cast<std::int64_t>(archive->size());
  if (request.method == "HEAD" && headFailure) {
    sendAsIs(response, *headFailure, "");
    return;
  }
  response.contentType = "application/x-tar";
  response.sharedBody = archive;
  const auto range = parseRange(request.header("Range"), size);
  if (!range) return;  // the whole archive
  if (!ranges) {
    response.chunked = true;  // the whole archive, not cut to the range
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (!adjustments_.empty()) {
      adjust = std::move(adjustments_.front());
      adjustments_.erase(adjustments_.begin());
    }
  }
  // The loopback server cuts the shared body to the range and writes
  // Content-Range itself.
  response.status = 206;
  if (adjust) adjust(*range, response);
}

std::vector<ModelServer::Range> ModelServer::rangesRequested() const {
  std::int64_t size = 0;
  {
    std::lock_guard lock(mutex_);
    size = static_cast<std::int64_t>(archive_->size());
  }
  std::vector<Range> ranges;
  for (const auto& request : server_.requests()) {
    if (request.method != "GET" || request.path != std::string(kPath) + "/" + kArchiveName) continue;
    if (auto range = parseRange(request.header("Range"), size)) {
      ranges.push_back(*range);
    }
  }
  return ranges;
}

std::size_t ModelServer::archiveRequests() const {
  std::size_t count = 0;
  for (const auto& request : server_.requests()) {
    if (request.path == std::string(kPath) + "/" + kArchiveName) ++count;
  }
  return count;
}

}  // namespace qmtest
