#include "plenum/desktop/whole_desktop_meeting_recorder.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "plenum/capture/mic_device_recorder.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/capture/system_audio_tap_capturer.h"
#include "plenum/frame/recorder_devices.h"

namespace plenum {
namespace {

// A flag one thread sets and another waits for, bounded in time.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;

  void signal() {
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
  }
  bool waitFor(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return done; });
  }
};

}  // namespace

std::shared_ptr<WholeDesktopMeetingRecorder> WholeDesktopMeetingRecorder::create(const RecorderEnvironment& environment,
                                                                                Options options) {
  auto logger = environment.logger("WholeDesktopMeetingRecorder");
  auto recorder =
      std::shared_ptr<WholeDesktopMeetingRecorder>(new WholeDesktopMeetingRecorder(environment, logger));
  recorder->session_ = RecordingSession::create(
      environment, RecordingSession::Options{std::move(options.meeting), std::move(options.config),
                                             std::move(options.uploadToken), std::move(options.realtimeEndpoints),
                                             "whole-desktop", std::nullopt, "whole-desktop-meeting-recorder", logger,
                                             std::move(options.onDone), std::move(options.onError)});
  std::weak_ptr<RecordingSession> session = recorder->session_;
  recorder->silence_ = std::make_unique<OutputSilenceMonitor>(environment, logger, [session](bool active) {
    if (auto s = session.lock()) s->bridge().is_far_stream_active(active);
  });
  return recorder;
}

WholeDesktopMeetingRecorder::WholeDesktopMeetingRecorder(const RecorderEnvironment& environment, PlenumLogger logger)
    : environment_(environment), logger_(std::move(logger)) {}

WholeDesktopMeetingRecorder::~WholeDesktopMeetingRecorder() {
  // A recorder dropped while it records still lets go of the devices.
  if (session_) end(RecordingStopReason::standard);
  logger_.debug("Deinitializing WholeDesktopMeetingRecorder");
}

void WholeDesktopMeetingRecorder::start(bool shouldUseCoreAudio) {
  const nlohmann::json callSpec = session_->buildCallSpec();
  std::weak_ptr<WholeDesktopMeetingRecorder> weak = weak_from_this();
  session_->sendCallInit(callSpec, [weak, shouldUseCoreAudio] {
    if (auto self = weak.lock()) self->join(shouldUseCoreAudio);
  });
}

void WholeDesktopMeetingRecorder::join(bool shouldUseCoreAudio) {
  session_->recorder().start();
  silence_->start();
  const std::string meetingId = session_->meeting()->meetingId();
  std::weak_ptr<MediaRouter> router = session_->router();
  microphone_ = MicDeviceRecorder::create(environment_.capture, router, meetingId);
  if (shouldUseCoreAudio) {
    systemAudio_ = std::make_shared<SystemAudioTapCapturer>(environment_.capture, router);
  } else {
    logger_.warn(
        "Core Audio was not requested. Perhaps the user does not have permission to use system-audio? Aborting core "
        "audio setup and using fallback system audio capturer");
    systemAudio_ = std::make_shared<SystemAudioCapturer>(environment_.capture, router, meetingId);
  }
  session_->router()->start();
  microphone_->setEnabled(true);
  systemAudio_->start();
}

void WholeDesktopMeetingRecorder::end(RecordingStopReason reason) {
  RecorderDevices devices;
  const auto before = session_->end(reason, [&] {
    devices.microphone = std::move(microphone_);
    if (systemAudio_) devices.capturers.push_back(std::move(systemAudio_));
  });
  if (!before) return;
  silence_->stop();
  if (*before != RecordingSession::State::joined) {
    logger_.warn("Tried to end a recording that wasn't started!");
    return;
  }
  logger_.info("Ending WholeDesktopMeetingRecorder");
  // The thread owns all it touches, so it may outlive this recorder.
  auto finished = std::make_shared<Completion>();
  std::thread([devices = std::move(devices), router = session_->router(), logger = logger_, finished] {
    devices.end(*router, logger);
    finished->signal();
  }).detach();
  if (!finished->waitFor(kTeardownWait)) {
    logger_.error("Audio device teardown has not completed after 10s; continuing without waiting");
  }
}

}  // namespace plenum
