#include "plenum/frame/recording_session.h"

#include "plenum/core/bridge_chat.h"
#include "plenum/core/call_spec.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/logging/diagnostic_event_logger.h"

namespace plenum {
namespace {

CallSpecBuilder callSpecBuilder(const RecorderEnvironment& environment, const PlenumDesktopSdkConfig& config) {
  return CallSpecBuilder(config, {environment.http, environment.timers, environment.capture.logContext, {}, {}});
}

}  // namespace

std::shared_ptr<RecordingSession> RecordingSession::create(const RecorderEnvironment& environment, Options options) {
  auto session = std::shared_ptr<RecordingSession>(new RecordingSession(environment, std::move(options)));
  const auto& o = session->options_;
  EventSink* events = environment.events;
  std::shared_ptr<const Meeting> meeting = o.meeting;
  auto latch = session->latch_;

  KestrelBridge::Options bridge;
  bridge.meetingId = o.meeting->meetingId();
  bridge.uploadToken = o.uploadToken;
  bridge.platform = o.meeting->platform();
  bridge.pid = o.pid;
  bridge.apiUrl = o.config.apiUrl;
  bridge.logContext = environment.capture.logContext;
  bridge.handlers.uploadProgress = [events, meeting](std::int64_t progress) {
    events->sendEvent(PlenumSdkEvent("upload-progress", *meeting, {{"progress", progress}}));
  };
  bridge.handlers.done = [onDone = o.onDone, latch] {
    if (onDone) onDone();
    latch->send();
  };
  bridge.handlers.error = [events, meeting, onError = o.onError](const nlohmann::json& error) {
    events->sendEvent(PlenumSdkEvent("error", *meeting, error));
    if (onError) onError();
  };
  bridge.handlers.triggerEvent = [events, meeting](const std::string& type, const nlohmann::json& payload) {
    events->sendEvent(PlenumSdkEvent(type, *meeting, payload));
  };
  bridge.sendChat = bridgeChatThrough(environment.chat);
  session->bridge_ = KestrelBridge::create(std::move(bridge));
  // Diagnostic events go out with this recording's debug files; the last
  // session created wins until it goes.
  if (environment.diagnosticEvents) {
    environment.diagnosticEvents->setUploader(
        session.get(), [weak = std::weak_ptr<KestrelBridge>(session->bridge_)](const std::string& path,
                                                                              const std::string& key) {
          if (auto bridge = weak.lock()) bridge->on_debug_file(path, key);
        });
  }
  session->recorder_ = KestrelMeetingRecorder::create(
      o.meeting, o.config,
      {session->bridge_, events, environment.capture.logContext, environment.queue("MeetingRecorder.queue")});
  session->router_ = std::make_shared<MediaRouter>(session->recorder_);
  return session;
}

RecordingSession::RecordingSession(const RecorderEnvironment& environment, Options options)
    : environment_(environment),
      options_(std::move(options)),
      strand_(environment_.queue(options_.queueName)),
      latch_(std::make_shared<RecordingEndedLatch>(*environment_.events, options_.meeting)) {}

RecordingSession::~RecordingSession() {
  if (environment_.diagnosticEvents) environment_.diagnosticEvents->clearUploader(this);
  if (bridge_) bridge_->setJoinCallCallback(nullptr);
}

nlohmann::json RecordingSession::buildCallSpec() const {
  const CallSpecBuilder builder = callSpecBuilder(environment_, options_.config);
  return builder.callSpec(options_.meeting->meetingId(), options_.uploadToken, options_.realtimeEndpoints,
                          options_.callSpecPlatform);
}

bool RecordingSession::callSpecUsesVideo(const nlohmann::json& callSpec) const {
  const CallSpecBuilder builder = callSpecBuilder(environment_, options_.config);
  return builder.doesCallSpecUseVideo(callSpec);
}

void RecordingSession::sendCallInit(const nlohmann::json& callSpec, std::function<void()> join) {
  std::string text;
  try {
    text = callSpec.dump(2);
  } catch (const nlohmann::json::exception&) {
    options_.logger.error("Failed to send call init, json was invalid!");
    throw DesktopSdkError("The recording could not be handed to the core library: its call setup is invalid");
  }
  strand_.call([&] {
    if (state_ == State::created) state_ = State::callInitSent;
    join_ = std::move(join);
  });
  std::weak_ptr<RecordingSession> weak = weak_from_this();
  bridge_->setJoinCallCallback([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->environment_.capture.logContext->setRecordingStartTime();
    self->strand_.post([weak] {
      if (auto session = weak.lock()) session->runJoin();
    });
  });
  bridge_->on_call_init(text);
}

void RecordingSession::runJoin() {
  if (state_ != State::callInitSent) {
    if (state_ == State::ended) options_.logger.info("The core joined after the recording ended; nothing is captured");
    return;
  }
  auto join = std::move(join_);
  join_ = nullptr;
  if (join) join();
  state_ = State::joined;
  environment_.events->sendEvent(PlenumSdkEvent("recording-started", *options_.meeting));
}

std::optional<RecordingSession::State> RecordingSession::end(RecordingStopReason reason,
                                                              const std::function<void()>& onStrand,
                                                              const std::function<void()>& beforeCoreEnd) {
  if (reason == RecordingStopReason::error || reason == RecordingStopReason::disconnect) latch_->send();
  bridge_->setJoinCallCallback(nullptr);
  auto before = strand_.call([&]() -> std::optional<State> {
    if (state_ == State::ended) return std::nullopt;
    const State previous = state_;
    state_ = State::ended;
    join_ = nullptr;
    router_->stop();
    if (onStrand) onStrand();
    return previous;
  });
  if (!before) return before;
  if (beforeCoreEnd) beforeCoreEnd();
  recorder_->end();
  return before;
}

void RecordingSession::abandon() {
  bridge_->setJoinCallCallback(nullptr);
  strand_.call([&] {
    state_ = State::ended;
    join_ = nullptr;
    router_->stop();
  });
  bridge_->shutdown();
}

void RecordingSession::upload() {
  options_.logger.info("Uploading recording " + options_.meeting->meetingId());
  bridge_->on_desktop_sdk_upload(options_.config.apiUrl, options_.uploadToken);
}

RecordingSession::State RecordingSession::state() const {
  return strand_.call([this] { return state_; });
}

}  // namespace plenum
