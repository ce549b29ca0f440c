#include "plenum/capture/mic_attribution_publisher.h"

#include <algorithm>
#include <utility>

namespace plenum {

std::string micAttribution(const ApplicationProgram& program) { return "mic:" + program.attributionId(); }

base::Uuid MicAttributionPublisher::subscribe(std::optional<ApplicationProgram> program, AttributionHandler handler) {
  const base::Uuid id = base::Uuid::random();
  std::optional<std::vector<std::string>> last;
  {
    std::lock_guard lock(mutex_);
    subscribers_.emplace(id, std::make_pair(std::move(program), handler));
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

std::vector<ApplicationProgram> MicAttributionPublisher::subscribedPrograms() const {
  std::lock_guard lock(mutex_);
  std::vector<ApplicationProgram> programs;
  for (const auto& [id, subscriber] : subscribers_) {
    const auto& program = subscriber.first;
    if (program && std::find(programs.begin(), programs.end(), *program) == programs.end()) {
      programs.push_back(*program);
    }
  }
  return programs;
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
