#pragma once
// ProviderServer: a fake of the recording provider's API on a LoopbackServer,
// for the recorder's tests.
//
// Routes:
//   GET  /api/v2/_internal/desktop-sdk-upload/extra_config/
//        the recording configuration of the upload token in "Authorization"
//        (the token as it is, no scheme word): 200 with the configured JSON
//        object, 401 {"detail":…} for any other token
//   GET|POST /api/v2/_internal/desktop-sdk-upload/features/
//        the configured feature answer (default {})
//   PUT|POST /upload/<name>
//        an upload target: stores the body under <name>, answers 200
//   GET  /scraping-logic/<file>
//        the storage of scraping logic: the file set with
//        setScrapingFile() (a manifest or a script), 404 for others
//
// Faults on request: failNext() answers the next request of a path with a
// status instead; stallNext() holds it until the server stops or
// releaseStalls() (a server that never answers). Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/loopback_server.h"

namespace qmtest {

class ProviderServer {
 public:
  static constexpr const char* kRecordingConfigPath = "/api/v2/_internal/desktop-sdk-upload/extra_config/";
  static constexpr const char* kFeaturesPath = "/api/v2/_internal/desktop-sdk-upload/features/";
  static constexpr const char* kScrapingLogicPath = "/scraping-logic";

  ProviderServer();
  ~ProviderServer();  // stops the server before its state goes

  std::string baseUrl() const { return server_.baseUrl(); }
  LoopbackServer& server() { return server_; }

  void setUploadToken(std::string token);  // default "upload-token-1"
  void setRecordingConfig(nlohmann::json config);  // default {}
  void setFeatures(nlohmann::json features);
  // Serves `text` at kScrapingLogicPath + "/" + `file`.
  void setScrapingFile(const std::string& file, std::string text);
  std::string scrapingLogicUrl() const { return server_.url(kScrapingLogicPath); }

  void failNext(const std::string& path, int status, std::string body = {});
  void stallNext(const std::string& path);
  void releaseStalls() { server_.releaseStalls(); }

  std::string uploadUrl(const std::string& name) const { return server_.url("/upload/" + name); }
  std::optional<std::string> uploaded(const std::string& name) const;

  // Requests received for `path` (all of them for an empty path).
  std::vector<ReceivedRequest> requests(const std::string& path = {}) const;

 private:
  struct Fault {
    int status = 0;  // 0: stall
    std::string body;
  };
  bool applyFault(const std::string& path, ServerResponse& response);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::string token_ = "upload-token-1";
  nlohmann::json config_ = nlohmann::json::object();
  nlohmann::json features_ = nlohmann::json::object();
  std::map<std::string, std::vector<Fault>> faults_;
  std::map<std::string, std::string> uploads_;
  std::map<std::string, std::string> scrapingFiles_;
};

}  // namespace qmtest
