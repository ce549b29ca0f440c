#include "quill/account/http_analytics_client.h"

#include <ctime>
#include <deque>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/uuid.h"

namespace quill {

namespace {

using Json = nlohmann::json;

Json toJson(const AnalyticsProperties& properties) {
  Json object = Json::object();
  for (const auto& [key, value] : properties) {
    std::visit([&](const auto& v) { object[key] = v; }, value);
  }
  return object;
}

}  // namespace

struct HttpAnalyticsClient::State {
  std::string token;
  std::string address;
  AnalyticsProperties superProperties;
  std::string distinctId = base::Uuid::random().toString();
  std::deque<std::string> queued;
  std::vector<std::string> inFlight;
  base::ScopedTask timer;
  // A ScopedTask stays "active" after its task ran, so the client keeps its own flag.
  bool timerPending = false;
  base::HttpTask request;
};

HttpAnalyticsClient::HttpAnalyticsClient(base::HttpClient& http, base::Executor& executor, const base::Clock& clock,
                                         std::function<void(const std::string&)> warn)
    : http_(http), executor_(executor), clock_(clock), warn_(std::move(warn)), state_(std::make_shared<State>()) {}

HttpAnalyticsClient::~HttpAnalyticsClient() {
  state_->timer.cancel();
  if (state_->request.valid()) state_->request.cancel();
}

void HttpAnalyticsClient::setUp(const std::string& projectToken, const std::string& ingestionAddress) {
  state_->token = projectToken;
  state_->address = ingestionAddress;
  while (!state_->address.empty() && state_->address.back() == '/') state_->address.pop_back();
}

void HttpAnalyticsClient::registerSuperProperties(const AnalyticsProperties& properties) {
  for (const auto& [key, value] : properties) state_->superProperties[key] = value;
}

void HttpAnalyticsClient::capture(const std::string& event, const AnalyticsProperties& properties) {
  AnalyticsProperties all = state_->superProperties;
  for (const auto& [key, value] : properties) all[key] = value;
  enqueue(Json{{"type", "capture"},
               {"event", event},
               {"distinctId", state_->distinctId},
               {"timestamp", base::iso8601Utc(clock_.now())},
               {"properties", toJson(all)}}
              .dump());
}

void HttpAnalyticsClient::captureSetOnce(const std::string& event, const AnalyticsProperties& personProperties) {
  enqueue(Json{{"type", "captureSetOnce"},
               {"event", event},
               {"distinctId", state_->distinctId},
               {"timestamp", base::iso8601Utc(clock_.now())},
               {"setOnce", toJson(personProperties)}}
              .dump());
}

void HttpAnalyticsClient::identify(const std::string& distinctId, const AnalyticsProperties& personProperties) {
  const std::string previous = std::exchange(state_->distinctId, distinctId);
  enqueue(Json{{"type", "identify"},
               {"distinctId", distinctId},
               {"anonymousId", previous},
               {"timestamp", base::iso8601Utc(clock_.now())},
               {"person", toJson(personProperties)}}
              .dump());
}

void HttpAnalyticsClient::reset() { state_->distinctId = base::Uuid::random().toString(); }

void HttpAnalyticsClient::enqueue(std::string eventJson) {
  auto& state = *state_;
  if (state.queued.size() + state.inFlight.size() >= kMaxQueued) state.queued.pop_front();
  state.queued.push_back(std::move(eventJson));
  if (state.queued.size() >= kBatchSize) {
    flush();
  } else {
    scheduleFlush();
  }
}

void HttpAnalyticsClient::scheduleFlush() {
  auto& state = *state_;
  if (state.queued.empty() || state.timerPending) return;
  state.timerPending = true;
  std::weak_ptr<State> weak = state_;
  state.timer = executor_.asyncAfter(kFlushDelay, [this, weak] {
    if (weak.lock()) flush();
  });
}

bool HttpAnalyticsClient::sending() const { return !state_->inFlight.empty(); }

void HttpAnalyticsClient::flush() {
  auto& state = *state_;
  state.timer.cancel();
  state.timerPending = false;
  if (!state.inFlight.empty() || state.queued.empty() || state.address.empty()) return;
  const std::size_t count = std::min(state.queued.size(), kBatchSize);
  state.inFlight.assign(state.queued.begin(), state.queued.begin() + static_cast<std::ptrdiff_t>(count));
  state.queued.erase(state.queued.begin(), state.queued.begin() + static_cast<std::ptrdiff_t>(count));

  std::string body = "{\"token\":" + Json(state.token).dump() + ",\"events\":[";
  for (std::size_t i = 0; i < state.inFlight.size(); ++i) body += (i ? "," : "") + state.inFlight[i];
  body += "]}";
  auto request = base::HttpRequest::post(state.address + "/batch", base::HttpBody::bytes(body, "application/json"));
  std::weak_ptr<State> weak = state_;
  state.request = http_.start(std::move(request), executor_, [this, weak](base::HttpResult result) {
    auto state = weak.lock();
    if (!state) return;
    std::vector<std::string> sent = std::move(state->inFlight);
    state->inFlight.clear();
    state->request = {};
    const bool delivered = result.ok() && result->status >= 200 && result->status < 300;
    if (!delivered) {
      if (warn_) {
        warn_("⚠️ Analytics delivery failed: " +
              (result.ok() ? "status " + std::to_string(result->status) : result.error().message));
      }
      state->queued.insert(state->queued.begin(), sent.begin(), sent.end());
      while (state->queued.size() > kMaxQueued) state->queued.pop_front();
    }
    if (delivered && state->queued.size() >= kBatchSize) {
      flush();
    } else {
      scheduleFlush();
    }
  });
}

}  // namespace quill
