#pragma once
// The provider's storage of scraping logic on the loopback provider server,
// and the Zoom scraping logic that reads it with a real HTTP client.

#include <chrono>
#include <memory>
#include <string>

#include "base/http_client.h"
#include "base/serial_queue.h"
#include "testing/provider_server.h"
#include "plenum/zoom/zoom_scraping_logic.h"

namespace plenum::test {

struct ScrapingProvider {
  std::shared_ptr<ZoomScrapingLogic> logic(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return logicAt(server.scrapingLogicUrl(), timeout);
  }
  // Logic that reads from `baseUrl` instead, with the same client.
  std::shared_ptr<ZoomScrapingLogic> logicAt(std::string baseUrl,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return std::make_shared<ZoomScrapingLogic>(ZoomScrapingLogic::Options{
        .http = http, .timers = timers, .baseUrl = std::move(baseUrl), .timeout = timeout});
  }
  // Requests the server received for `file` of its scraping logic.
  std::size_t fetched(const std::string& file) {
    return server.requests(std::string(qmtest::ProviderServer::kScrapingLogicPath) + "/" + file).size();
  }
  qmtest::ProviderServer server;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  std::shared_ptr<base::SerialQueue> timers = std::make_shared<base::SerialQueue>("test.timers");
};

}  // namespace plenum::test
