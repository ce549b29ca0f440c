// AppState's meeting recording set-up: one MeetingRecorder and its prompt
// while meeting recording is supported, switched on and the user is signed
// in.

#include "quill/account/analytics_service.h"
#include "quill/core/app_state.h"
#include "quill/core/meeting_prompt.h"
#include "quill/meetings/meeting_api.h"
#include "quill/meetings/meeting_recorder.h"

namespace quill {

void AppState::setUpMeetingRecording() {
  if (!services_.supportsMeetingRecording) return;
  if (meetingSetUpRunning_) {
    meetingSetUpAgain_ = true;
    return;
  }
  QPointer<AppState> weak(this);
  if (meetingRecordingEnabled_ && accessToken_) {
    // A running recorder is never replaced.
    if (meetingRecorder_) return;
    meetingRecorder_ = makeMeetingRecorder();
    // Its availability and its last failure are part of what is announced.
    connect(meetingRecorder_.get(), &MeetingRecorder::isAvailableChanged, this, &AppState::meetingRecordingChanged);
    connect(meetingRecorder_.get(), &MeetingRecorder::lastErrorChanged, this, &AppState::meetingRecordingChanged);
    emit meetingRecordingChanged();
    if (!meetingPrompt_ && services_.meetings.makePrompt) meetingPrompt_ = services_.meetings.makePrompt(*this);
    if (meetingPrompt_) meetingPrompt_->attach(*meetingRecorder_);
    meetingSetUpRunning_ = true;
    meetingRecorder_->startSDK([weak] {
      if (weak) weak->meetingSetUpEnded();
    });
    return;
  }
  if (!meetingRecorder_) return;
  // Detached before its shutdown is awaited: nothing reaches it meanwhile,
  // and a set-up that follows makes a new one.
  std::shared_ptr<MeetingRecorder> recorder = std::move(meetingRecorder_);
  recorder->disconnect(this);
  if (meetingPrompt_) {
    meetingPrompt_->detach();
    meetingPrompt_->dismiss();
  }
  emit meetingRecordingChanged();
  meetingSetUpRunning_ = true;
  base::Executor* mainQueue = services_.mainQueue;
  recorder->shutdownSDK([weak, recorder, mainQueue]() mutable {
    // Dropped on a later turn, outside its own completion.
    mainQueue->async([recorder = std::move(recorder)] {});
    if (weak) weak->meetingSetUpEnded();
  });
}

void AppState::meetingSetUpEnded() {
  meetingSetUpRunning_ = false;
  if (!meetingSetUpAgain_) return;
  meetingSetUpAgain_ = false;
  setUpMeetingRecording();
}

std::shared_ptr<MeetingRecorder> AppState::makeMeetingRecorder() {
  QPointer<AppState> weak(this);
  base::Executor* mainQueue = services_.mainQueue;
  auto tokenProvider = [weak](std::function<void(std::optional<std::string>)> answer) {
    if (!weak) return answer(std::nullopt);
    weak->refreshTokenIfNeeded(false, [weak, answer = std::move(answer)](bool usable) {
      if (!weak || !usable) return answer(std::nullopt);
      answer(weak->accessToken_);
    });
  };
  MeetingAPI api(std::move(tokenProvider), meetingSession_, *mainQueue, services_.addresses.apiBaseURL);
  auto notifyOnDetection = [weak] { return weak && weak->notifyOnMeetingDetected_; };
  auto onMeetingSaved = [weak, mainQueue](const SavedMeeting& meeting) {
    mainQueue->async([weak, meeting] {
      if (weak) weak->addMeetingToHistory(meeting);
    });
  };

  MeetingRecorder::Services services;
  services.mainQueue = mainQueue;
  services.clock = services_.clock;
  services.console = services_.console;
  services.analytics = services_.analytics;
  services.notifications = services_.meetings.notifications;
  services.notificationQueue = services_.meetings.notificationQueue;
  services.sdkSupported = services_.supportsMeetingRecording;
  services.makeSDK = services_.meetings.makeSDK;
  services.environment = services_.meetings.environment;
  services.pendingFolder = services_.meetings.pendingMeetingsFolder;
  // The account signed in now, else the one signed in when the recorder was
  // made (a meeting saved while signing out still belongs to it).
  std::optional<std::string> madeFor = user_ ? std::optional<std::string>(user_->id) : std::nullopt;
  services.accountId = [weak, madeFor]() -> std::optional<std::string> {
    if (weak && weak->user_) return weak->user_->id;
    return madeFor;
  };
  return std::make_shared<MeetingRecorder>(std::move(api), std::move(notifyOnDetection), std::move(onMeetingSaved),
                                           std::move(services));
}

}  // namespace quill
