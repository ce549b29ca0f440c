#include "plenum/capture/mic_attribution_publisher.h"

#include <utility>

namespace plenum {

std::string micAttribution(const std::string& applicationId) { return "mic:" + applicationId; }

base::Uuid MicAttributionPublisher::subscribe(std::string bundleId, AttributionHandler handler) {
  const base::Uuid id = base::Uuid::random();
  std::optional<std::vector<std::string>> last;
  {
    std::lock_guard lock(mutex_);
    subscribers_.emplace(id, std::make_pair(std::move(bundleId), handler));
    last = lastAttributions_;
  }
  if (last) handler(*last);
  return id;
}

void MicAttributionPublisher::unsubscribe(const base::Uuid& id) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

void MicAttributionPublisher::publish(const std::vector<std::string>& attributions) {
  std::vector<AttributionHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    lastAttributions_ = attributions;
    for (const auto& [id, subscriber] : subscribers_) handlers.push_back(subscriber.second);
  }
  for (const auto& handler : handlers) handler(attributions);
}

std::set<std::string> MicAttributionPublisher::subscribedBundles() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> bundles;
  for (const auto& [id, subscriber] : subscribers_) {
    if (!subscriber.first.empty()) bundles.insert(subscriber.first);
  }
  return bundles;
}

std::optional<std::vector<std::string>> MicAttributionPublisher::lastAttributions() const {
  std::lock_guard lock(mutex_);
  return lastAttributions_;
}

MicSourceHealth MicAttributionPublisher::healthState() const {
  std::lock_guard lock(mutex_);
  return health_;
}

MicSourceHealth MicAttributionPublisher::setHealthState(MicSourceHealth health) {
  std::lock_guard lock(mutex_);
  return std::exchange(health_, health);
}

bool MicAttributionPublisher::ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

void MicAttributionPublisher::markReady() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

}  // namespace plenum
