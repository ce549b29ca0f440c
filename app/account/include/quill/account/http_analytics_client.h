#pragma once
// HttpAnalyticsClient: delivers product events to the analytics ingestion
// service over HTTPS. Events are collected into batches and sent as one JSON
// document ("<ingestion address>/batch") 30 s after the first queued event,
// or at once when 20 are waiting; a batch that fails goes back to the front
// of the queue (at most 500 events are kept). Main thread only: timers and
// completions run on the given executor.
//
// Batch document:
//   {"token":…, "events":[
//     {"type":"capture","event":…,"distinctId":…,"timestamp":…,"properties":{…}},
//     {"type":"captureSetOnce","event":…,"distinctId":…,"timestamp":…,"setOnce":{…}},
//     {"type":"identify","distinctId":…,"anonymousId":…,"timestamp":…,"person":{…}}]}

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/executor.h"
#include "base/http_client.h"
#include "quill/account/analytics_client.h"

namespace base {
class Clock;
}

namespace quill {

class HttpAnalyticsClient final : public AnalyticsClient {
 public:
  static constexpr std::chrono::seconds kFlushDelay{30};
  static constexpr std::size_t kBatchSize = 20;
  static constexpr std::size_t kMaxQueued = 500;

  // `warn` receives one line per failed delivery (never the token).
  HttpAnalyticsClient(base::HttpClient& http, base::Executor& executor, const base::Clock& clock,
                      std::function<void(const std::string&)> warn = {});
  ~HttpAnalyticsClient() override;

  void setUp(const std::string& projectToken, const std::string& ingestionAddress) override;
  void registerSuperProperties(const AnalyticsProperties& properties) override;
  void capture(const std::string& event, const AnalyticsProperties& properties) override;
  void captureSetOnce(const std::string& event, const AnalyticsProperties& personProperties) override;
  void identify(const std::string& distinctId, const AnalyticsProperties& personProperties) override;
  void reset() override;

  // Sends what is queued now (if nothing is in flight).
  void flush();
  // True while a batch is on its way.
  bool sending() const;

 private:
  struct State;
  void enqueue(std::string eventJson);
  void scheduleFlush();

  base::HttpClient& http_;
  base::Executor& executor_;
  const base::Clock& clock_;
  std::function<void(const std::string&)> warn_;
  std::shared_ptr<State> state_;
};

}  // namespace quill
