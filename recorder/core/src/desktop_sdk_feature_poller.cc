#include "plenum/core/desktop_sdk_feature_poller.h"

#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "plenum/logging/desktop_sdk_sampler.h"
#include "plenum/utils/test_hooks.h"
#include "plenum/utils/url_parts.h"

namespace plenum {
namespace {

std::string trimSlashes(std::string text) {
  const auto first = text.find_first_not_of('/');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

base::Duration randomFirstDelay() {
  std::random_device random;
  std::uniform_real_distribution<double> seconds(5.0, 30.0);
  return std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds(random)));
}

}  // namespace

std::shared_ptr<DesktopSdkFeaturePoller> DesktopSdkFeaturePoller::create(Dependencies dependencies) {
  if (!dependencies.clientUuid || dependencies.clientUuid->empty()) {
    PlenumLogger(dependencies.logContext, std::string(kPlenumSubsystem), "DesktopSdkFeaturePoller")
        .warn("Desktop SDK feature poller disabled: missing client UUID");
    return nullptr;
  }
  return std::shared_ptr<DesktopSdkFeaturePoller>(new DesktopSdkFeaturePoller(std::move(dependencies)));
}

DesktopSdkFeaturePoller::DesktopSdkFeaturePoller(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "DesktopSdkFeaturePoller") {
  deps_.apiUrl = trimSlashes(deps_.apiUrl);
  deps_.clientUuid = base::text::asciiLower(*deps_.clientUuid);
}

DesktopSdkFeaturePoller::~DesktopSdkFeaturePoller() {
  timer_.cancel();
  fetchTimeout_.cancel();
  fetch_.cancel();
}

bool DesktopSdkFeaturePoller::disabledByEnvironment() {
  return isTestMode() || std::getenv("PLENUM_SMOKETEST") || std::getenv("PLENUM_SMOKETEST_OUTPUT_FORMAT");
}

void DesktopSdkFeaturePoller::start() {
  if (deps_.disabled) {
    logger_.info("Desktop SDK feature poller disabled in test/smoketest mode");
    return;
  }
  deps_.queue->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->timer_.valid()) return;
    const auto delay = self->deps_.firstDelay
                           ? self->deps_.firstDelay()
                           : std::chrono::duration_cast<base::Duration>(applyTestSpeedModifier(randomFirstDelay()));
    self->timer_ = self->deps_.queue->asyncAfter(delay, [weak] {
      if (auto self = weak.lock()) self->tick();
    });
  });
}

void DesktopSdkFeaturePoller::stop() {
  deps_.queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) std::exchange(self->timer_, {}).cancel();
  });
}

void DesktopSdkFeaturePoller::tick() {
  // The next tick comes whatever this poll does.
  timer_ = deps_.queue->asyncAfter(kInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
  poll();
}

void DesktopSdkFeaturePoller::poll() {
  if (isRunning_) {
    logger_.info("Desktop SDK feature poll skipped: previous run still active");
    return;
  }
  isRunning_ = true;
  const std::string address = deps_.apiUrl + kFeaturesPath;
  if (!parseUrlParts(address)) {
    logger_.error("Desktop SDK feature poll failed: invalid API URL");
    return finish();
  }
  base::HttpRequest request;
  request.method = "POST";
  request.url = address;
  request.headers.set("Content-Type", "application/json");
  request.body = base::HttpBody::bytes(nlohmann::json{{"client_uuid", clientUuid()}}.dump());
  request.timeout = std::chrono::seconds(60);
  std::weak_ptr<DesktopSdkFeaturePoller> weak = weak_from_this();
  // The queue goes with the poller, perhaps while the request is in flight.
  fetch_ = deps_.http->start(std::move(request), std::weak_ptr<base::Executor>(deps_.queue), [weak](base::HttpResult result) {
    if (auto self = weak.lock()) self->answered(result);
  });
  fetchTimeout_ = deps_.queue->asyncAfter(kAnswerTimeout, [weak] {
    auto self = weak.lock();
    if (!self || !self->isRunning_) return;
    std::exchange(self->fetch_, {}).cancel();
    self->logger_.warn("Desktop SDK feature poll timed out");
    self->finish();
  });
}

void DesktopSdkFeaturePoller::answered(const base::HttpResult& result) {
  // A time-out already ended this poll (its cancelled answer comes later).
  if (!fetch_.valid()) return;
  fetch_ = {};
  std::exchange(fetchTimeout_, {}).cancel();
  if (!result) {
    logger_.warn("Desktop SDK feature poll failed: " + result.error().message);
    return finish();
  }
  if (result->status != 200) {
    logger_.warn("Desktop SDK feature poll failed with status " + std::to_string(result->status));
    return finish();
  }
  if (result->body.empty()) return finish();
  auto parsed = base::json::parseBounded(result->body);
  if (!parsed || !parsed->is_object()) {
    logger_.warn("Desktop SDK feature poll failed: invalid JSON response");
    return finish();
  }
  nlohmann::json kept = nlohmann::json::object();
  std::string names;
  for (const char* key : {"profiling", "profiling_memory"}) {
    auto member = parsed->find(key);
    if (member == parsed->end() || !member->is_string()) continue;
    kept[key] = *member;
    names += (names.empty() ? "" : ", ") + std::string(key);
  }
  logger_.info("Desktop SDK features updated: " + names + " for client " + clientUuid());
  act(kept);
  finish();
}

void DesktopSdkFeaturePoller::act(const nlohmann::json& features) {
  auto address = [&](const char* key) -> std::optional<std::string> {
    if (!features.contains(key)) return std::nullopt;
    const auto url = features[key].get<std::string>();
    if (!isProviderUploadAddress(url, deps_.apiUrl)) {
      logger_.warn(std::string("Desktop SDK feature poll: refused \"") + key +
                   "\" address outside the provider's host or without https");
      return std::nullopt;
    }
    return url;
  };
  if (!deps_.sampler) return;
  if (auto url = address("profiling")) deps_.sampler->startCpuProfile(*url);
  if (auto url = address("profiling_memory")) deps_.sampler->updateMemoryProfiling(*url);
}

void DesktopSdkFeaturePoller::finish() { isRunning_ = false; }

}  // namespace plenum
