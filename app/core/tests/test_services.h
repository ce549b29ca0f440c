#pragma once
// A recording analytics client for the application's tests.

#include <string>
#include <vector>

#include "quill/account/analytics_client.h"

namespace quill::test {

struct RecordedEvent {
  std::string kind;  // "setUp", "super", "capture", "setOnce", "identify", "reset"
  std::string name;
  AnalyticsProperties properties;
};

class RecordingAnalyticsClient final : public AnalyticsClient {
 public:
  void setUp(const std::string& token, const std::string& address) override {
    events.push_back({"setUp", token + " " + address, {}});
  }
  void registerSuperProperties(const AnalyticsProperties& properties) override {
    events.push_back({"super", "", properties});
  }
  void capture(const std::string& event, const AnalyticsProperties& properties) override {
    events.push_back({"capture", event, properties});
  }
  void captureSetOnce(const std::string& event, const AnalyticsProperties& properties) override {
    events.push_back({"setOnce", event, properties});
  }
  void identify(const std::string& id, const AnalyticsProperties& properties) override {
    events.push_back({"identify", id, properties});
  }
  void reset() override { events.push_back({"reset", "", {}}); }

  std::vector<std::string> captured() const {
    std::vector<std::string> names;
    for (const auto& event : events) {
      if (event.kind == "capture") names.push_back(event.name);
    }
    return names;
  }

  std::vector<RecordedEvent> events;
};

}  // namespace quill::test
