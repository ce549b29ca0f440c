#include "quill/meetings/meeting_recorder.h"

#include <chrono>
#include <utility>

#include "platform/notifications.h"
#include "quill/account/analytics_service.h"
#include "quill/meetings/meeting_entry.h"
#include "quill/meetings/meeting_journal.h"
#include "quill/meetings/plenum_console.h"
#include "quill/support/console.h"

namespace quill {

namespace {

constexpr const char* kPermissionRevoked = "Screen recording permission was revoked \u2014 audio capture has stopped.";

bool countsAsGranted(const PlenumPermissionStatus& status) {
  if (status.granted) return *status.granted;
  return status.status == "granted";
}

void call(const MeetingRecorder::Done& done) {
  if (done) done();
}

}  // namespace

MeetingRecorder::MeetingRecorder(MeetingAPI api, std::function<bool()> notifyOnDetection,
                                 std::function<void(const SavedMeeting&)> onMeetingSaved, Services services,
                                 QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      notifyOnDetection_(std::move(notifyOnDetection)),
      onMeetingSaved_(std::move(onMeetingSaved)),
      services_(std::move(services)),
      pending_(services_.pendingFolder) {}

MeetingRecorder::~MeetingRecorder() {
  timer_.cancel();
  // A recording still running when the application ends is kept, to be
  // sent with the kept meetings next time.
  if (running_ && !running_->transcript.utterances.empty()) {
    if (auto kept = keepMeeting(*running_, meetingEntry(*running_, running_->window, services_.clock->now()));
        !kept.ok()) {
      printFault("Could not keep the unsaved meeting: " + kept.error().message);
    }
  } else if (running_) {
    discardJournal(*running_);
  }
  // Nothing of a facade outlives its owner.
  for (auto* sdk : {&sdk_, &startingSDK_}) {
    if (*sdk) {
      (*sdk)->setOnEvent({});
      (*sdk)->shutdown();
    }
  }
}

// --- Published properties ---

void MeetingRecorder::setState(MeetingState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit stateChanged();
}

void MeetingRecorder::setElapsed(double seconds) {
  elapsed_ = seconds;
  emit elapsedChanged();
}

void MeetingRecorder::setLiveText(std::string text) {
  liveText_ = std::move(text);
  emit liveTextChanged();
}

void MeetingRecorder::setLastError(std::optional<std::string> error) {
  lastError_ = std::move(error);
  emit lastErrorChanged();
}

void MeetingRecorder::setIsAvailable(bool value) {
  isAvailable_ = value;
  emit isAvailableChanged();
}

// --- Console and reports ---

void MeetingRecorder::printFault(const std::string& text) const {
  if (services_.console) services_.console->print(std::string(kPlenumFaultPrefix) + text);
}

void MeetingRecorder::printNotice(const std::string& text) const {
  if (services_.console) services_.console->print(std::string(kPlenumNoticePrefix) + text);
}

void MeetingRecorder::reportFailure(const std::string& reason) {
  if (services_.analytics) services_.analytics->trackMeetingRecordingFailed(reason);
  printFault(reason);
  setLastError(reason);
}

std::string MeetingRecorder::providerAPIURL(const EnvironmentLookup& environment,
                                            const std::function<void(const std::string&)>& warn) {
  auto value = environment ? environment("PLENUM_API_URL") : std::nullopt;
  if (!value || value->empty()) return std::string(kDefaultProviderAPI);
  if (!isAcceptableServerOverride(*value)) {
    if (warn) warn("Ignoring PLENUM_API_URL: only https or loopback http addresses are accepted");
    return std::string(kDefaultProviderAPI);
  }
  return *value;
}

// --- The facade ---

void MeetingRecorder::startSDK(Done done) {
  if (!shutDown_) sendPendingMeetings();
  if (sdk_ || startingSDK_ || shutDown_ || !services_.sdkSupported) return call(done);
  const std::string apiURL =
      providerAPIURL(services_.environment, [this](const std::string& line) { printFault(line); });
  auto sdk = services_.makeSDK ? services_.makeSDK(apiURL) : nullptr;
  if (!sdk) {
    printFault("SDK binary missing from the installation");
    return call(done);
  }
  QPointer<MeetingRecorder> weak(this);
  sdk->setOnEvent([weak](const PlenumEvent& event) {
    if (weak) weak->handleEvent(event);
  });
  startingSDK_ = sdk;
  sdk->start([weak, sdk, done = std::move(done)](PlenumStatus status) {
    if (!weak || weak->startingSDK_ != sdk) {
      // Shut down (or gone) while the start was in flight: the new process
      // is ended again, on a later turn (never inside this completion).
      return call(done);
    }
    weak->startingSDK_.reset();
    if (!status.ok()) {
      const std::string description = status.error().description();
      weak->printFault("Could not start the SDK: " + description);
      weak->setLastError(description);
      weak->endFacade(sdk);
      return call(done);
    }
    weak->sdk_ = sdk;
    weak->setIsAvailable(true);
    call(done);
  });
}

void MeetingRecorder::endFacade(std::shared_ptr<MeetingSDK> sdk) {
  if (!sdk) return;
  sdk->setOnEvent({});
  services_.mainQueue->async([sdk] { sdk->shutdown(); });
}

void MeetingRecorder::shutdownSDK(Done done) {
  shutDown_ = true;
  if (auto starting = std::move(startingSDK_)) {
    // Its completion finds itself replaced and does nothing.
    starting->stop([] {});
    endFacade(starting);
  }
  QPointer<MeetingRecorder> weak(this);
  auto stopFacade = [weak, done = std::move(done)] {
    if (!weak) return call(done);
    auto sdk = std::move(weak->sdk_);
    auto finish = [weak, sdk, done] {
      if (weak) {
        weak->endFacade(sdk);
        // A transcript whose end the recorder did not report before it went
        // is saved now, not dropped with the recorder.
        if (weak->running_) weak->saveMeeting(weak->running_->window);
        weak->setIsAvailable(false);
        weak->setState(MeetingState::idle());
      }
      call(done);
    };
    if (!sdk) return finish();
    sdk->stop(finish);
  };
  if (state_.isActive()) return finishRecording(state_.window, std::move(stopFacade));
  stopFacade();
}

// --- Recording ---

void MeetingRecorder::toggleRecording(Done done) {
  if (state_.isActive()) return stopRecording(std::move(done));
  startRecording(std::move(done));
}

void MeetingRecorder::startRecording(Done done) {
  if (!sdk_ || state_.isActive()) return call(done);
  if (state_.is(MeetingState::Kind::detected) || state_.is(MeetingState::Kind::finishing)) {
    return beginRecording(state_.window, std::move(done));
  }
  QPointer<MeetingRecorder> weak(this);
  sdk_->prepareDesktopAudioRecording([weak, done = std::move(done)](PlenumResult<std::string> windowId) mutable {
    if (!weak) return call(done);
    if (!windowId.ok()) {
      weak->reportFailure("Couldn't prepare audio capture: " + windowId.error().description());
      return call(done);
    }
    // Another start got there first while the window was prepared.
    if (weak->state_.isActive()) return call(done);
    weak->beginRecording(PlenumWindow{windowId.value(), std::nullopt, std::nullopt, std::nullopt}, std::move(done));
  });
}

void MeetingRecorder::beginRecording(PlenumWindow window, Done done) {
  earlyRealtime_.clear();
  setState(MeetingState::starting(window));
  setLastError(std::nullopt);
  QPointer<MeetingRecorder> weak(this);
  api_.requestRecordingToken([weak, window, done = std::move(done)](
                                 MeetingAPIResult<MeetingAPI::RecordingToken> token) mutable {
    if (!weak) return call(done);
    if (!token.ok()) return weak->startFailed(token.error().description(), std::move(done));
    weak->plenumRecordingId_ = token.value().recordingId;
    if (!weak->sdk_) return weak->startFailed(PlenumProcessError::notRunning().description(), std::move(done));
    weak->sdk_->startRecording(window.id, token.value().uploadToken,
                               [weak, done = std::move(done)](PlenumStatus started) mutable {
                                 if (!weak) return call(done);
                                 // Recording begins with the recorder's report.
                                 if (!started.ok()) return weak->startFailed(started.error().description(), std::move(done));
                                 call(done);
                               });
  });
}

void MeetingRecorder::startFailed(const std::string& reason, Done done) {
  earlyRealtime_.clear();
  if (!state_.is(MeetingState::Kind::idle)) setState(MeetingState::detected(state_.window));
  reportFailure(reason);
  call(done);
}

void MeetingRecorder::stopRecording(Done done) {
  if (!state_.isActive()) return call(done);
  finishRecording(state_.window, std::move(done));
}

void MeetingRecorder::finishRecording(PlenumWindow window, Done done) {
  setState(MeetingState::finishing(window));
  stopTimer();
  if (!sdk_) return call(done);
  QPointer<MeetingRecorder> weak(this);
  sdk_->stopRecording(window.id, [weak, window, done = std::move(done)](PlenumStatus stopped) {
    if (weak && !stopped.ok()) {
      weak->printFault("stopRecording failed: " + stopped.error().description());
      weak->saveMeeting(window);
    }
    call(done);
  });
}

bool MeetingRecorder::ownsState(std::uint64_t generation) const {
  // A start in flight belongs to the next recording.
  return generation == generation_ && !state_.is(MeetingState::Kind::starting);
}

void MeetingRecorder::saveMeeting(PlenumWindow window) {
  // The end of another window's recording leaves the running one alone.
  if (running_ && running_->window.id != window.id) {
    printNotice("Recording of another window ended; the running recording goes on");
    return;
  }
  const std::uint64_t generation = generation_;
  const bool owns = ownsState(generation);
  if (owns) stopTimer();
  if (!running_) {
    if (owns) setState(MeetingState::idle());
    return;
  }
  Running finished = std::move(*running_);
  running_.reset();
  if (finished.transcript.utterances.empty()) {
    discardJournal(finished);
    printNotice("Meeting ended with an empty transcript \u2014 not saving");
    if (owns) setState(MeetingState::idle());
    return;
  }

  PendingMeetings::Entry entry = meetingEntry(finished, window, services_.clock->now());
  // On disk before it is sent: a save that fails, or that the application
  // does not live to see, is sent again later.
  if (auto kept = keepMeeting(finished, entry); kept.ok()) {
    entry.name = kept.value();
    savingNow_.insert(entry.name);
  } else {
    // The journal, still held, stays the meeting's copy on disk until the
    // server has it.
    printFault("Could not keep the meeting on disk: " + kept.error().message);
  }
  QPointer<MeetingRecorder> weak(this);
  PendingMeetings pending = pending_;
  auto onMeetingSaved = onMeetingSaved_;
  api_.createMeeting(entry.payload, [weak, generation, window, entry, pending, onMeetingSaved,
                                     journal = std::move(finished.journal)](
                                        MeetingAPIResult<MeetingAPI::CreatedMeeting> result) mutable {
    if (result.ok() && !entry.name.empty()) (void)pending.remove(entry.name);
    if (result.ok() && journal) (void)journal->discard();
    if (!weak) {
      // Torn down meanwhile: the application still hears of a saved meeting.
      if (result.ok() && onMeetingSaved) onMeetingSaved(SavedMeeting{result.value().id, entry.meeting.title,
                                                                      entry.meeting.platform,
                                                                      entry.meeting.durationSeconds,
                                                                      entry.meeting.wordCount});
      return;
    }
    weak->savingNow_.erase(entry.name);
    weak->meetingSaveFinished(generation, window, entry, result);
  });
}

PendingMeetings::Entry MeetingRecorder::meetingEntry(const Running& finished, const PlenumWindow& window,
                                                    base::SystemTime now) const {
  return quill::meetingEntry(window, finished.transcript, finished.recordingId, currentAccount(), now);
}

// --- The journal of the recording under way ---

std::shared_ptr<MeetingJournal> MeetingRecorder::startJournal(const PlenumWindow& window, base::SystemTime startedAt) {
  auto journal = MeetingJournal::start(pending_, {window, startedAt, plenumRecordingId_, currentAccount()});
  if (!journal.ok()) {
    printFault("Could not write the transcript to disk as it grows: " + journal.error().message);
    return nullptr;
  }
  return std::move(journal.value());
}

void MeetingRecorder::journalLastUtterance(Running& running) {
  if (!running.journal) return;
  auto written = running.journal->append(running.transcript, running.transcript.utterances.size() - 1,
                                         services_.clock->now());
  // Said once a recording; the transcript is kept at its end all the same.
  if (!written.ok() && !std::exchange(running.journalFailed, true)) {
    printFault("Could not write the transcript to disk as it grows: " + written.error().message);
  }
}

base::Result<std::string> MeetingRecorder::keepMeeting(Running& finished, const PendingMeetings::Entry& entry) {
  if (!finished.journal) return pending_.keep(entry, services_.clock->now());
  // Under the journal's name, so that a journal outliving its meeting's
  // keeping is never sent as another meeting.
  auto kept = pending_.keepAs(entry, finished.journal->keptName());
  if (kept.ok()) discardJournal(finished);
  return kept;
}

void MeetingRecorder::discardJournal(Running& running) {
  if (!running.journal) return;
  if (auto discarded = running.journal->discard(); !discarded.ok()) {
    printFault("Could not remove the meeting's journal: " + discarded.error().message);
  }
  running.journal.reset();
}

void MeetingRecorder::meetingSaveFinished(std::uint64_t generation, const PlenumWindow& window,
                                          const PendingMeetings::Entry& entry,
                                          const MeetingAPIResult<MeetingAPI::CreatedMeeting>& result) {
  if (result.ok()) {
    SavedMeeting meeting = entry.meeting;
    meeting.postId = result.value().id;
    meetingHandedOver(meeting);
    if (services_.analytics) {
      services_.analytics->trackMeetingRecordingCompleted(window.platform, entry.payload.durationSeconds);
    }
    sendPendingMeetings();
  } else {
    reportFailure("Couldn't save the meeting: " + result.error().description());
    if (!entry.name.empty()) printNotice("Kept the meeting to save it again later");
  }
  if (!ownsState(generation)) return;
  plenumRecordingId_.reset();
  setLiveText("");
  setState(MeetingState::idle());
}

void MeetingRecorder::meetingHandedOver(const SavedMeeting& meeting) {
  if (onMeetingSaved_) onMeetingSaved_(meeting);
  printNotice("Saved meeting " + meeting.postId + " \u2014 " + std::to_string(meeting.wordCount) + " words");
}

// --- Meetings kept from failed saves ---

std::optional<std::string> MeetingRecorder::currentAccount() const {
  return services_.accountId ? services_.accountId() : std::nullopt;
}

void MeetingRecorder::sendPendingMeetings() {
  if (sendingPending_) return;
  // Journals of recordings the application did not live to finish join the
  // kept meetings first.
  for (const auto& fault : MeetingJournal::recover(pending_)) printFault(fault);
  std::vector<PendingMeetings::Entry> entries;
  const auto account = currentAccount();
  for (auto& entry : pending_.load()) {
    if (entry.accountId == account && !savingNow_.count(entry.name)) entries.push_back(std::move(entry));
  }
  if (entries.empty()) return;
  sendingPending_ = true;
  std::reverse(entries.begin(), entries.end());  // taken from the back, oldest first
  sendNextPending(std::move(entries));
}

void MeetingRecorder::sendNextPending(std::vector<PendingMeetings::Entry> entries) {
  if (entries.empty()) {
    sendingPending_ = false;
    return;
  }
  PendingMeetings::Entry entry = std::move(entries.back());
  entries.pop_back();
  QPointer<MeetingRecorder> weak(this);
  api_.createMeeting(entry.payload, [weak, entry, entries = std::move(entries)](
                                        MeetingAPIResult<MeetingAPI::CreatedMeeting> result) mutable {
    if (!weak) return;
    if (!result.ok()) {
      // Kept for the next attempt; the others wait with it.
      weak->printFault("Couldn't save a kept meeting: " + result.error().description());
      weak->sendingPending_ = false;
      return;
    }
    if (auto removed = weak->pending_.remove(entry.name); !removed.ok()) {
      weak->printFault("Could not forget a saved meeting: " + removed.error().message);
    }
    SavedMeeting meeting = entry.meeting;
    meeting.postId = result.value().id;
    weak->meetingHandedOver(meeting);
    weak->sendNextPending(std::move(entries));
  });
}

// --- Timer ---

void MeetingRecorder::startTimer() {
  stopTimer();
  timerStart_ = services_.clock->now();
  setElapsed(0);
  scheduleTick();
}

void MeetingRecorder::stopTimer() { timer_.cancel(); }

void MeetingRecorder::scheduleTick() {
  QPointer<MeetingRecorder> weak(this);
  timer_ = services_.mainQueue->asyncAfter(kTimerInterval, [weak] {
    if (!weak) return;
    weak->setElapsed(std::chrono::duration<double>(weak->services_.clock->now() - weak->timerStart_).count());
    weak->scheduleTick();
  });
}

// --- Events ---

void MeetingRecorder::detection(const PlenumWindow& window) {
  if (services_.analytics) services_.analytics->trackMeetingDetected(window.platform);
  if (notifyOnDetection_ && notifyOnDetection_()) postDetectionNotification(window);
}

void MeetingRecorder::postDetectionNotification(const PlenumWindow& window) {
  if (!services_.notifications) return;
  platform::NotificationRequest request{"meeting-detected-" + window.id,
                                        window.platformDisplayName() + " meeting detected",
                                        "Open Quillmate to start recording.", false};
  auto notifications = services_.notifications;
  Console* console = services_.console;
  auto post = [notifications, console, request] {
    if (auto posted = notifications->post(request); !posted.ok() && console) {
      console->print(std::string(kPlenumFaultPrefix) + posted.error().message);
    }
  };
  if (services_.notificationQueue) {
    services_.notificationQueue->async(std::move(post));
  } else {
    post();
  }
}

void MeetingRecorder::handleRealtimeEvent(const PlenumRealtimeEvent& event) {
  const bool startingThisWindow = state_.is(MeetingState::Kind::starting) && event.window.id == state_.window.id;
  if (startingThisWindow && (!running_ || running_->window.id != event.window.id)) {
    if (earlyRealtime_.size() < kMaxEarlyRealtimeEvents) earlyRealtime_.push_back(event);
    return;
  }
  if (!running_) return;
  if (event.event == "transcript.data") {
    const std::size_t before = running_->transcript.utterances.size();
    running_->transcript.applyTranscriptData(event.data, services_.clock->now());
    if (running_->transcript.utterances.size() > before) journalLastUtterance(*running_);
    setLiveText(running_->transcript.liveText(kLiveUtterances));
  } else if (event.event == "participant_events.join") {
    running_->transcript.applyParticipantJoin(event.data);
  }
}

void MeetingRecorder::handleEvent(const PlenumEvent& event) {
  using Kind = MeetingState::Kind;
  const auto sameId = [this](const PlenumWindow& w) { return state_.window.id == w.id; };
  // Saves and stops run on a later turn, so that the event handler never waits.
  const auto later = [this](std::function<void(MeetingRecorder&)> work) {
    QPointer<MeetingRecorder> weak(this);
    services_.mainQueue->async([weak, work = std::move(work)] {
      if (weak) work(*weak);
    });
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, PlenumEvent::MeetingDetected>) {
          if (state_.isActive()) return;
          setState(MeetingState::detected(value.window));
          detection(value.window);
        } else if constexpr (std::is_same_v<T, PlenumEvent::MeetingUpdated>) {
          if (state_.is(Kind::idle) || state_.is(Kind::finishing) || !sameId(value.window)) return;
          setState(MeetingState{state_.kind, value.window});
        } else if constexpr (std::is_same_v<T, PlenumEvent::MeetingClosed>) {
          if (state_.is(Kind::idle) || !sameId(value.window)) return;
          if (state_.isActive()) {
            later([window = value.window](MeetingRecorder& self) { self.finishRecording(window, {}); });
          } else {
            setState(MeetingState::idle());
          }
        } else if constexpr (std::is_same_v<T, PlenumEvent::RecordingStarted>) {
          // A transcript still running is saved under its own window first.
          if (running_) saveMeeting(running_->window);
          ++generation_;
          const base::SystemTime startedAt = services_.clock->now();
          running_ = Running{value.window, MeetingTranscript(startedAt), plenumRecordingId_,
                             startJournal(value.window, startedAt)};
          setLiveText("");
          setState(MeetingState::recording(value.window));
          startTimer();
          for (const auto& early : std::exchange(earlyRealtime_, {})) {
            if (early.window.id == value.window.id) handleRealtimeEvent(early);
          }
        } else if constexpr (std::is_same_v<T, PlenumEvent::RecordingEnded>) {
          later([window = value.window](MeetingRecorder& self) { self.saveMeeting(window); });
        } else if constexpr (std::is_same_v<T, PlenumPermissionStatus>) {
          if (value.permission == PlenumPermission::screenCapture && !countsAsGranted(value) && state_.isActive()) {
            reportFailure(kPermissionRevoked);
          }
        } else if constexpr (std::is_same_v<T, PlenumRealtimeEvent>) {
          handleRealtimeEvent(value);
        } else if constexpr (std::is_same_v<T, PlenumErrorEvent>) {
          reportFailure(value.type + ": " + value.message);
        } else if constexpr (std::is_same_v<T, PlenumEvent::Shutdown>) {
          setIsAvailable(false);
          if (state_.isActive()) later([window = state_.window](MeetingRecorder& self) { self.saveMeeting(window); });
        }
      },
      event.value);
}

}  // namespace quill
