#pragma once
// HttpTelemetryTransport: sends telemetry batches with the HTTP client, as a
// POST of JSON with the client token in "X-Client-Token". Batches go only to
// https addresses (or http on the loopback interface, for tests); anything
// else is dropped so the token never travels in the clear. Thread-safe.

#include <memory>

#include "plenum/logging/telemetry_client.h"

namespace base {
class HttpClient;
}

namespace plenum {

class HttpTelemetryTransport final : public TelemetryTransport {
 public:
  // `completions` runs the completion of each request; it must outlive the client.
  HttpTelemetryTransport(std::shared_ptr<base::HttpClient> client, std::shared_ptr<base::Executor> completions);

  void send(const std::string& url, const std::string& clientToken, std::string body,
            std::function<void(bool accepted)> done) override;

  // https, or http to 127.0.0.0/8, localhost or [::1].
  static bool isAllowedAddress(std::string_view url);

 private:
  std::shared_ptr<base::HttpClient> client_;
  std::shared_ptr<base::Executor> completions_;
};

}  // namespace plenum
