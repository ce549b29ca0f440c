#pragma once
// HFTreeLister: lists a folder of a model repository on the hub, page by page
// (pages linked by the "Link" header), descending into the sub-folders the
// caller's filter accepts. Defends against hostile listings: unsafe paths are
// skipped, a folder is listed at most once, the depth is capped, and
// next-page links are followed only on the listing's own origin.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http_response.h"
#include "hearken/cancellation.h"
#include "hearken/hub_session.h"

namespace hearken {

struct RemoteFile {
  std::string path;        // relative to the repository root
  std::int64_t size = -1;  // -1 when the hub gave no integer size
  std::optional<std::string> sha256;  // the large-file checksum, when listed
  bool operator==(const RemoteFile&) const = default;
};

class HFTreeLister {
 public:
  using Filter = std::function<bool(const std::string& path, bool isDirectory)>;
  using PageFetch = std::function<std::pair<std::string, base::HttpResponse>(const std::string& url)>;

  static constexpr int maxDepth = 32;

  explicit HFTreeLister(HubSession& session);

  std::vector<RemoteFile> listTree(const std::string& repo, const std::string& folder, const Filter& filter,
                                   const PageFetch& fetch);

  // One page through the session: refused offline; any status is returned.
  std::pair<std::string, base::HttpResponse> fetchPage(const std::string& url, const CancellationToken& token);

  // The target of the link whose relation includes "next", resolved against
  // the address of the page that carried it (the response's, else `pageUrl`).
  static std::optional<std::string> nextPageURL(const base::HttpResponse& response, std::string_view pageUrl = {});

  const AppLogger& logger() const { return logger_; }

 private:
  void listFolder(const std::string& repo, const std::string& folder, const Filter& filter, const PageFetch& fetch,
                  int depth, std::set<std::string>& visitedFolders, std::vector<RemoteFile>& out);

  HubSession& session_;
  AppLogger logger_;
};

}  // namespace hearken
