#include "plenum/logging/http_telemetry_transport.h"

#include "base/http_client.h"

namespace plenum {

HttpTelemetryTransport::HttpTelemetryTransport(std::shared_ptr<base::HttpClient> client,
                                               std::shared_ptr<base::Executor> completions)
    : client_(std::move(client)), completions_(std::move(completions)) {}

bool HttpTelemetryTransport::isAllowedAddress(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return url.size() > 8;
  constexpr std::string_view http = "http://";
  if (url.rfind(http, 0) != 0) return false;
  std::string_view rest = url.substr(http.size());
  if (auto at = rest.find('@'); at != std::string_view::npos && at < rest.find('/')) return false;
  auto hostIs = [&](std::string_view host) {
    if (rest.rfind(host, 0) != 0) return false;
    return rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/';
  };
  if (hostIs("localhost") || hostIs("[::1]")) return true;
  if (rest.rfind("127.", 0) == 0) {
    const auto end = rest.find_first_of(":/");
    const std::string_view host = rest.substr(0, end);
    return host.find_first_not_of("0123456789.") == std::string_view::npos;
  }
  return false;
}

void HttpTelemetryTransport::send(const std::string& url, const std::string& clientToken, std::string body,
                                  std::function<void(bool accepted)> done) {
  if (!isAllowedAddress(url)) {
    if (done) done(false);
    return;
  }
  auto request = base::HttpRequest::post(url, base::HttpBody::bytes(std::move(body), "application/json"));
  request.headers.set("X-Client-Token", clientToken);
  request.timeout = std::chrono::seconds(30);
  client_->start(std::move(request), *completions_, [done = std::move(done)](base::HttpResult result) {
    if (done) done(result.ok() && result->status >= 200 && result->status < 300);
  });
}

}  // namespace plenum
