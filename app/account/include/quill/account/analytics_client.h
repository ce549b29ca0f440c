#pragma once
// AnalyticsClient: what the application needs of a product-analytics client.
// Delivery, batching and retries are the client's business. Called on the
// main thread.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace quill {

using AnalyticsValue = std::variant<std::string, std::int64_t, double, bool>;
using AnalyticsProperties = std::map<std::string, AnalyticsValue>;

class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;

  virtual void setUp(const std::string& projectToken, const std::string& ingestionAddress) = 0;
  // Properties sent with every later event.
  virtual void registerSuperProperties(const AnalyticsProperties& properties) = 0;
  virtual void capture(const std::string& event, const AnalyticsProperties& properties) = 0;
  // An event that sets person properties only when they are not set yet.
  virtual void captureSetOnce(const std::string& event, const AnalyticsProperties& personProperties) = 0;
  virtual void identify(const std::string& distinctId, const AnalyticsProperties& personProperties) = 0;
  // Drops the identity; later events belong to a new anonymous one.
  virtual void reset() = 0;
};

}  // namespace quill
