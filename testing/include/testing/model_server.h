#pragma once
// ModelServer: a fake of the product's model download server on a
// LoopbackServer (keep-alive, as real servers run), for tests of the
// on-device model download. Under its base address it serves
//   <base>/parakeet-tdt-0.6b-v3.tar         the archive: HEAD, GET, and GET
//                                           with a byte range (206)
//   <base>/parakeet-tdt-0.6b-v3.tar.sha256  "<digest>  parakeet-tdt-0.6b-v3.tar\n"
// Tests script misbehaviour for the next ranged requests (cut bodies,
// empty, misplaced or overlong ranges, errors), a server without ranges and
// other checksum files. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/loopback_server.h"

namespace qmtest {

class ModelServer {
 public:
  // The range a request asked for ("bytes=first-last"), inclusive.
  struct Range {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const Range&) const = default;
  };
  // Changes the response built for one ranged request.
  using Adjust = std::function<void(const Range& range, ServerResponse& response)>;

  static constexpr const char* kPath = "/ultra/parakeet-tdt-0.6b-v3/2026-08-11";

  explicit ModelServer(std::string archive = {});
  ~ModelServer();

  // The base address the downloader is pointed at (QM_ULTRA_MODEL_BASE_URL).
  std::string baseUrl() const { return server_.url(kPath); }
  LoopbackServer& server() { return server_; }

  // Replaces the archive; the checksum file follows it unless overridden.
  void setArchive(std::string archive);
  const std::string& archive() const { return *archive_; }
  void setChecksumFile(std::optional<std::string> text, int status = 200);
  // Answers ranged requests with 200 and the whole archive.
  void setRangesSupported(bool supported);
  // Answers HEAD with this status and no length (none: as it should).
  void failHead(std::optional<int> status);

  // Faults for the next ranged requests of the archive, in order.
  void adjustNextRange(Adjust adjust);
  // Sends `bytes` of the range, then closes the connection.
  void cutNextRange(std::size_t bytes);
  // A 206 with the right Content-Range and no body.
  void emptyNextRange();
  // A 206 that starts a byte later than asked.
  void misplaceNextRange();
  // A 206 that starts right but carries `extra` bytes more than asked.
  void overfillNextRange(std::size_t extra);
  void failNextRange(int status);

  // The ranges asked for so far, in order of arrival.
  std::vector<Range> rangesRequested() const;
  std::size_t archiveRequests() const;  // GET and HEAD of the archive

  static std::string sha256(const std::string& content);

 private:
  void serveArchive(const ReceivedRequest& request, ServerResponse& response);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> archive_;
  std::optional<std::string> checksumFile_;
  int checksumStatus_ = 200;
  bool rangesSupported_ = true;
  std::optional<int> headFailure_;
  std::vector<Adjust> adjustments_;
};

}  // namespace qmtest
