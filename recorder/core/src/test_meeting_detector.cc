#include "plenum/core/test_meeting_detector.h"

#include <atomic>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/clock.h"
#include "base/serial_queue.h"
#include "base/uuid.h"
#include "plenum/core/bridge_chat.h"
#include "plenum/core/call_spec.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

namespace {

constexpr std::size_t kToneFrame = 960;  // 20 ms at 48 kHz
constexpr auto kToneInterval = std::chrono::milliseconds(20);
constexpr auto kHoldTimeout = std::chrono::seconds(30);

std::set<std::string> listedWindows() {
  std::set<std::string> windows;
  const char* list = std::getenv("PLENUM_TEST_WINDOWS");
  std::string text = list ? list : "";
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string id = text.substr(start, comma - start);
    if (!id.empty()) windows.insert(id);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return windows;
}

// The meeting application of PLENUM_TEST_MEETING_APP ("<platform>:<pid>").
struct MeetingApp {
  std::string platform;
  std::int32_t pid = 0;
};

std::optional<MeetingApp> listedMeetingApp() {
  const char* value = std::getenv("PLENUM_TEST_MEETING_APP");
  if (!value) return std::nullopt;
  const std::string text = value;
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  try {
    std::size_t used = 0;
    const long pid = std::stol(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1 || pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return MeetingApp{text.substr(0, colon), static_cast<std::int32_t>(pid)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// One recording: its bridge, recorder, tone and the hold after the stop.
struct TestMeetingDetector::Session : std::enable_shared_from_this<Session> {
  std::shared_ptr<Meeting> meeting;
  std::shared_ptr<base::SerialQueue> queue = std::make_shared<base::SerialQueue>("TestMeetingDetector.session");
  std::shared_ptr<KestrelBridge> bridge;
  std::shared_ptr<KestrelMeetingRecorder> recorder;
  const base::Clock* clock = nullptr;
  EventSink* events = nullptr;
  std::atomic<bool> toneOn{true};
  std::atomic<bool> ended{false};  // "recording-ended" sent
  std::atomic<bool> done{false};   // the library reported done
  bool holding = false;            // queue only
  base::ScopedTask toneTimer;      // queue only
  base::ScopedTask holdTimer;      // queue only
  double phase = 0;                // queue only

  void scheduleTone() {
    std::weak_ptr<Session> self = weak_from_this();
    toneTimer = queue->asyncAfter(kToneInterval, [self] {
      if (auto session = self.lock()) session->playTone();
    });
  }
  void playTone() {
    if (!toneOn) return;
    std::vector<float> samples(kToneFrame);
    for (auto& sample : samples) {
      sample = 0.3f * static_cast<float>(std::sin(phase));
      phase += 2 * M_PI * 440.0 / 48000.0;
    }
    const float* channels[] = {samples.data()};
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(clock->monotonicNow().time_since_epoch());
    recorder->handleAudioBuffer(KestrelMeetingRecorder::GUEST_PARTICIPANT_ID, AudioFrame{channels, 1, kToneFrame},
                                now.count(), std::chrono::nanoseconds(kToneInterval).count());
    scheduleTone();
  }
  // Ends the hold: the bridge shuts down and the host hears of the end once.
  void release() {
    holdTimer.cancel();
    bridge->shutdown();
    if (!ended.exchange(true)) events->sendEvent(PlenumSdkEvent("recording-ended", *meeting));
  }
};

std::shared_ptr<TestMeetingDetector> TestMeetingDetector::createIfEnabled(const PlenumDesktopSdkConfig& config,
                                                                          EventSink& events,
                                                                          Dependencies dependencies) {
  const char* enabled = std::getenv("PLENUM_TEST_DETECTOR");
  if (!isTestMode() || !enabled || std::string(enabled) != "1") return nullptr;
  return std::make_shared<TestMeetingDetector>(config, events, std::move(dependencies), listedWindows());
}

TestMeetingDetector::TestMeetingDetector(const PlenumDesktopSdkConfig& config, EventSink& events,
                                         Dependencies dependencies, std::set<std::string> windows)
    : config_(config), events_(events), deps_(std::move(dependencies)), windows_(std::move(windows)) {}

TestMeetingDetector::~TestMeetingDetector() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    sessions.swap(finished_);
    if (active_) sessions.push_back(std::move(active_));
  }
  for (auto& session : sessions) {
    session->toneOn = false;
    session->queue->sync([&session] {
      session->toneTimer.cancel();
      session->holdTimer.cancel();
    });
    session->queue->shutdown();
  }
}

void TestMeetingDetector::start() {}

std::string TestMeetingDetector::prepareDesktopAudioRecording() {
  const std::string id = base::Uuid::random().toString();
  std::lock_guard lock(mutex_);
  windows_.insert(id);
  return id;
}

std::vector<std::string> TestMeetingDetector::detectedMeetingIds() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

bool TestMeetingDetector::startRecording(const std::string& windowId, const std::string& uploadToken,
                                         const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  {
    std::lock_guard lock(mutex_);
    if (!windows_.count(windowId) || active_) return false;
  }
  auto session = std::make_shared<Session>();
  session->clock = deps_.clock;
  session->events = &events_;
  session->meeting =
      std::make_shared<Meeting>(MeetingFields{"Whole system audio", windowId, {windowId}, "whole-desktop"});

  CallSpecBuilder builder(config_, {deps_.http, &base::ThreadPool::shared(), deps_.logContext, {}, {}});
  const nlohmann::json spec = builder.callSpec(windowId, uploadToken, realtimeEndpoints, "whole-desktop");

  KestrelBridge::Options options;
  options.meetingId = windowId;
  options.uploadToken = uploadToken;
  options.platform = "whole-desktop";
  if (auto app = listedMeetingApp()) {
    options.platform = app->platform;
    options.pid = app->pid;
  }
  options.apiUrl = config_.apiUrl;
  options.logContext = deps_.logContext;
  options.sendChat = bridgeChatThrough(deps_.chat);
  std::weak_ptr<Session> weak = session;
  EventSink* events = &events_;
  auto meeting = session->meeting;
  options.handlers.uploadProgress = [events, meeting](std::int64_t progress) {
    events->sendEvent(PlenumSdkEvent("upload-progress", *meeting, {{"progress", progress}}));
  };
  options.handlers.done = [weak] {
    auto session = weak.lock();
    if (!session) return;
    session->done = true;
    session->queue->async([session] {
      if (session->holding) session->release();
    });
  };
  options.handlers.error = [events, meeting](const nlohmann::json& error) {
    events->sendEvent(PlenumSdkEvent("error", *meeting, error));
  };
  options.handlers.triggerEvent = [events, meeting](const std::string& type, const nlohmann::json& payload) {
    events->sendEvent(PlenumSdkEvent(type, *meeting, payload));
  };
  session->bridge = KestrelBridge::create(std::move(options));
  session->bridge->on_call_init(spec.dump());
  session->recorder = KestrelMeetingRecorder::create(session->meeting, config_,
                                                     {session->bridge, &events_, deps_.logContext, session->queue});
  session->recorder->start();
  session->queue->async([session] { session->scheduleTone(); });
  {
    std::lock_guard lock(mutex_);
    active_ = session;
  }
  events_.sendEvent(PlenumSdkEvent("recording-started", *session->meeting));
  return true;
}

void TestMeetingDetector::end(std::shared_ptr<Session> session) {
  {
    std::lock_guard lock(mutex_);
    finished_.push_back(session);
  }
  session->toneOn = false;
  session->recorder->end();
  session->queue->async([session] {
    session->toneTimer.cancel();
    if (session->done) return session->release();
    session->holding = true;
    std::weak_ptr<Session> weak = session;
    session->holdTimer = session->queue->asyncAfter(applyTestSpeedModifier(std::chrono::nanoseconds(kHoldTimeout)),
                                                    [weak] {
                                                      if (auto s = weak.lock()) s->release();
                                                    });
  });
}

void TestMeetingDetector::stopRecording(const std::string& windowId) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    if (!active_ || active_->meeting->meetingId() != windowId) return;
    session = std::move(active_);
  }
  end(std::move(session));
}

void TestMeetingDetector::stopAllRecordings(RecordingStopReason) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(active_);
  }
  if (session) end(std::move(session));
}

void TestMeetingDetector::pauseRecording(const std::string& windowId) {
  std::lock_guard lock(mutex_);
  if (active_ && active_->meeting->meetingId() == windowId) active_->recorder->pause();
}

void TestMeetingDetector::resumeRecording(const std::string& windowId) {
  std::lock_guard lock(mutex_);
  if (active_ && active_->meeting->meetingId() == windowId) active_->recorder->resume();
}

}  // namespace plenum
