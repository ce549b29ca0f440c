#include "plenum/slack/slack_recorder.h"

#include "base/uuid.h"
#include "platform/processes.h"
#include "plenum/frame/lifecycle_lines.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

base::Duration passInterval() { return applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(1))); }

}  // namespace

std::shared_ptr<SlackRecorder> SlackRecorder::create(const PlenumDesktopSdkConfig& config,
                                                     const RecorderEnvironment& environment, Sources sources) {
  std::shared_ptr<SlackRecorder> detector(new SlackRecorder(config, environment, std::move(sources)));
  std::weak_ptr<SlackRecorder> self = detector;
  detector->loop_ = std::make_unique<RecorderLoop>(detector->strand_.queue(), passInterval(), [self] {
    auto alive = self.lock();
    if (!alive) return false;
    alive->pass();
    return true;
  });
  return detector;
}

SlackRecorder::SlackRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                             Sources sources)
    : config_(config),
      environment_(environment),
      logger_(environment.logger("SlackRecorder")),
      applicationId_(remapBundleIdForTest(kApplicationId)),
      strand_(environment.queue("slack-recorder")),
      hold_(ShutdownHold::create(
          {environment.queue("slack-shutdown-hold"), ShutdownHold::standardTimeout(), logger_})),
      microphone_(MicActivityDetector::create(environment.capture, std::move(sources.microphone), "Slack",
                                              applicationId_)),
      udp_(std::move(sources.udp)),
      presence_(*environment.events, "slack"),
      commands_({strand_, logger_, hold_, slot_, RecordingCommandLines::common("Slack"),
                 [this] {
                   slot_.stop(*hold_, RecordingStopReason::standard);
                   presence_.forget();
                 },
                 [this] { presence_.forget(); }}) {}

SlackRecorder::~SlackRecorder() {
  loop_->stop();
  strand_.call([this] { slot_.stop(*hold_, RecordingStopReason::standard); });
  hold_->shutdown();
}

void SlackRecorder::start() {
  logger_.info("Starting slack recorder...");
  logger_.info("Starting slack recorder thread...");
  loop_->start(base::Duration::zero());
}

bool SlackRecorder::huddleOpen() const {
  return strand_.call([this] { return huddleOpen_; });
}

bool SlackRecorder::holdsUnconnectedUdpSocket() {
  std::vector<int> pids;
  if (environment_.capture.processes) {
    for (const auto& process : environment_.capture.processes->running()) {
      if (process.applicationId == applicationId_) pids.push_back(process.pid);
    }
  }
  auto held = udp_ ? udp_->holdsUnconnectedUdpSocket(pids) : base::Result<bool>(false);
  if (!held) {
    logger_.error("Failed to check for Slack UDP ports: " + held.error().message);
    return false;
  }
  return *held;
}

void SlackRecorder::pass() {
  const bool micOn = microphone_->isMicOn();
  const bool announced = presence_.detected() != nullptr;
  // A run of consecutive microphone-off passes: a huddle in which the
  // microphone flickers is not ended by scattered readings.
  micOffPasses_ = announced && !micOn ? micOffPasses_ + 1 : 0;

  const bool wasOpen = huddleOpen_;
  bool open = false;
  // A huddle not yet announced opens only with the microphone on: until
  // then the socket table is not read (no per-pass cost while idle).
  const bool mayOpen = announced ? micOffPasses_ < kMicOffPassesToClose : micOn;
  if (mayOpen && holdsUnconnectedUdpSocket()) open = true;
  huddleOpen_ = open;
  if (open && !wasOpen) detectionId_ = base::Uuid::random().toString();
  if (!open && wasOpen) detectionId_.reset();

  if (open) {
    if (announced) return;
    logger_.info("New meeting window, triggering detected event");
    MeetingFields fields;
    if (detectionId_) fields.windowIds.push_back(*detectionId_);
    presence_.detect(std::move(fields));
    return;
  }
  presence_.close();
  if (const auto& active = slot_.active()) {
    logger_.info("Meeting window closed, stopping recording...");
    const std::string meetingId = active->meeting->meetingId();
    commands_.stopRecording(meetingId);
  }
  micOffPasses_ = 0;
}

bool SlackRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                   const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  return strand_.call([&] {
    const auto current = presence_.detected();
    if (!current) return false;
    if (!presence_.recent(windowId)) {
      warnSkipStart(logger_, windowId, current->meetingId());
      return false;
    }
    if (slot_.wasRecorded(windowId) || slot_.wasRecorded(current->meetingId())) refuseReRecording(logger_);
    if (current->meetingId() != windowId) warnWindowIdMismatch(logger_, windowId, current->meetingId());
    micOffPasses_ = 0;
    commands_.record(shared_from_this(), current, [&](RecorderReports reports) {
      return WholeDesktopMeetingRecorder::create(environment_, {current, config_, uploadToken, realtimeEndpoints,
                                                                std::move(reports.onDone), std::move(reports.onError)});
    });
    return true;
  });
}

}  // namespace plenum
