#include "testing/provider_server.h"

namespace qmtest {

ProviderServer::ProviderServer() {
  server_.get(kRecordingConfigPath, [this](const ReceivedRequest& request, ServerResponse& response) {
    if (applyFault(kRecordingConfigPath, response)) return;
    std::lock_guard lock(mutex_);
    if (request.header("Authorization") != token_) {
      response.status = 401;
      response.setBody(R"({"detail":"Invalid token."})", "application/json");
      return;
    }
    response.setBody(config_.dump(), "application/json");
  });
  auto features = [this](const ReceivedRequest&, ServerResponse& response) {
    if (applyFault(kFeaturesPath, response)) return;
    std::lock_guard lock(mutex_);
    response.setBody(features_.dump(), "application/json");
  };
  server_.get(kFeaturesPath, features);
  server_.post(kFeaturesPath, features);
  auto upload = [this](const ReceivedRequest& request, ServerResponse& response) {
    const std::string path = "/upload/" + request.matches.at(0);
    if (applyFault(path, response)) return;
    std::lock_guard lock(mutex_);
    uploads_[request.matches.at(0)] = request.body;
  };
  server_.put("/upload/([^/]+)", upload);
  server_.post("/upload/([^/]+)", upload);
  server_.get(std::string(kScrapingLogicPath) + "/([^/]+)", [this](const ReceivedRequest& request, ServerResponse& response) {
    if (applyFault(request.path, response)) return;
    std::lock_guard lock(mutex_);
    auto it = scrapingFiles_.find(request.matches.at(0));
    if (it == scrapingFiles_.end()) {
      response.status = 404;
      return;
    }
    response.setBody(it->second, "application/octet-stream");
  });
}

ProviderServer::~ProviderServer() { server_.stop(); }

void ProviderServer::setUploadToken(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

void ProviderServer::setRecordingConfig(nlohmann::json config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
}

void ProviderServer::setFeatures(nlohmann::json features) {
  std::lock_guard lock(mutex_);
  features_ = std::move(features);
}

void ProviderServer::setScrapingFile(const std::string& file, std::string text) {
  std::lock_guard lock(mutex_);
  scrapingFiles_[file] = std::move(text);
}

void ProviderServer::failNext(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back({status, std::move(body)});
}

void ProviderServer::stallNext(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back({0, {}});
}

bool ProviderServer::applyFault(const std::string& path, ServerResponse& response) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.empty()) return false;
  Fault fault = it->second.front();
  it->second.erase(it->second.begin());
  if (fault.status == 0) {
    response.stallBeforeHead = std::chrono::hours(1);
  } else {
    response.status = fault.status;
    response.setBody(fault.body, "application/json");
  }
  return true;
}

std::optional<std::string> ProviderServer::uploaded(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = uploads_.find(name);
  if (it == uploads_.end()) return std::nullopt;
  return it->second;
}

std::vector<ReceivedRequest> ProviderServer::requests(const std::string& path) const {
  std::vector<ReceivedRequest> result;
  for (auto& request : server_.requests()) {
    if (path.empty() || request.path == path) result.push_back(std::move(request));
  }
  return result;
}

}  // namespace qmtest
