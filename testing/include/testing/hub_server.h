#pragma once
// HubServer: a fake model hub on a LoopbackServer, for tests of the model
// download layer. It serves repository files at
//   /<owner>/<repo>/resolve/main/<path>
// with ETag, Range and If-Range (206, 416), and folder listings at
//   /api/models/<owner>/<repo>/tree/main[/<folder>]
// as JSON pages linked by a "Link" header. Tests script misbehaviour per
// file (cut bodies, error statuses, Retry-After, HTML pages, redirects, a
// wrong resume offset) and replace listings with hostile ones. Thread-safe.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.h"

namespace qmtest {

class HubServer {
 public:
  // Adjusts the response the hub built for one request of a file.
  using Adjust = std::function<void(const ReceivedRequest& request, ServerResponse& response)>;

  HubServer();

  std::string baseUrl() const { return server_.baseUrl(); }
  LoopbackServer& server() { return server_; }

  // Adds or replaces a file. Large-file entries carry their SHA-256 in the listing.
  void addFile(const std::string& repo, const std::string& path, std::string content, bool largeFile = true);
  void removeFile(const std::string& repo, const std::string& path);
  // Serves `content` for the file but keeps listing the original size and checksum.
  void corruptFile(const std::string& repo, const std::string& path, std::string content);
  std::optional<std::string> file(const std::string& repo, const std::string& path) const;

  // Entries per listing page (0: everything on one page).
  void setPageSize(std::size_t entries);
  // Next-page links as a path and query ("/api/models/...?cursor=2"), to be
  // resolved against the page's address, instead of absolute addresses.
  void setRelativePageLinks(bool relative);
  // Answers the listing of `folder` ("" for the root) with this body instead.
  void setListing(const std::string& repo, const std::string& folder, std::string body, int status = 200,
                  std::string contentType = "application/json", base::HttpHeaders headers = {});

  // Applies `adjust` to the next request of the file (queued in order).
  void adjustNext(const std::string& repo, const std::string& path, Adjust adjust);
  // Convenience faults for the next request of a file.
  void cutNext(const std::string& repo, const std::string& path, std::size_t bytes);
  void failNext(const std::string& repo, const std::string& path, int status, std::string body = {},
                base::HttpHeaders headers = {}, std::string contentType = "text/plain");
  // Answers the next ranged request with 206 but from byte 0.
  void wrongRangeNext(const std::string& repo, const std::string& path);

  // Requests received for a file, and for listings.
  std::vector<ReceivedRequest> fileRequests(const std::string& repo, const std::string& path) const;
  std::vector<ReceivedRequest> listingRequests() const;

  static std::string sha256(const std::string& content);
  static std::string etag(const std::string& content);

 private:
  struct StoredFile {
    std::shared_ptr<const std::string> content;  // served without copies
    std::string etag;                            // of the content served
    std::string listedSha256;
    std::size_t listedSize = 0;
    bool largeFile = true;
  };
  struct Listing {
    std::string body;
    int status;
    std::string contentType;
    base::HttpHeaders headers;
  };

  void serveFile(const ReceivedRequest& request, ServerResponse& response);
  void serveListing(const ReceivedRequest& request, ServerResponse& response);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, StoredFile>> repos_;
  std::map<std::string, Listing> listings_;  // key: repo + "|" + folder
  std::map<std::string, std::vector<Adjust>> adjustments_;  // key: repo + "|" + path
  std::size_t pageSize_ = 0;
  bool relativePageLinks_ = false;
};

}  // namespace qmtest
