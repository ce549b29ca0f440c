#pragma once
// MeetingRecorder: the application's one owner of meeting recording. It
// starts the recorder facade, turns its events into one observable state
// (MeetingState), fetches an upload token before a recording starts, builds
// the live transcript while one runs and, when it ends, saves the transcript
// on the product server as a meeting and hands a short record of it to the
// application (onMeetingSaved).
//
// A finished transcript is kept on disk (PendingMeetings) before it is
// sent and forgotten once the server has it; one whose save fails is sent
// again when the facade is next started and after each later successful
// save, never discarded. Shutting down saves a transcript whose end the
// recorder did not report, and destroying the recorder keeps the transcript
// of a recording still running. While a recording runs, its transcript is
// also written to disk as it grows (MeetingJournal): one that the
// application did not live to keep (a crash, SIGKILL, the display gone) is
// kept and sent with the kept meetings, once. A recording that starts
// while another one still has its transcript saves that transcript first.
// A recording's end saves the transcript of the window it names, and the
// save of an earlier recording never moves the state of a newer one.
//
// Main thread only. Operations that wait (facade commands, requests) take a
// completion that runs on the main queue once they are done; they read the
// state afresh after every wait. Failures are reported through lastError(),
// the console ("❌ [plenum] …"), the "Meeting Recording Failed" event, and
// never as an error of the operation. Callbacks handed out hold the recorder
// weakly. Destroying it ends a facade it still holds (after shutdownSDK()
// there is none).

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/executor.h"
#include "quill/meetings/meeting_api.h"
#include "quill/meetings/meeting_sdk.h"
#include "quill/meetings/meeting_state.h"
#include "quill/meetings/meeting_transcript.h"
#include "quill/meetings/pending_meetings.h"
#include "quill/meetings/saved_meeting.h"
#include "quill/support/environment.h"

namespace platform {
class Notifications;
}

namespace quill {

class AnalyticsService;
class Console;
class MeetingJournal;

class MeetingRecorder : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void()>;

  struct Services {
    base::Executor* mainQueue = nullptr;
    const base::Clock* clock = nullptr;
    Console* console = nullptr;
    AnalyticsService* analytics = nullptr;
    // Detection notifications; may be null (none shown).
    std::shared_ptr<platform::Notifications> notifications;
    // Where notifications are posted (the call may wait for the desktop's
    // service); the main queue when null.
    std::shared_ptr<base::Executor> notificationQueue;
    // Whether this machine can record meetings; without it startSDK() does
    // nothing.
    bool sdkSupported = false;
    // Makes the facade for the provider's API address; null when the
    // recorder executable is missing.
    std::function<std::shared_ptr<MeetingSDK>(const std::string& apiURL)> makeSDK;
    // Reads "PLENUM_API_URL".
    EnvironmentLookup environment;
    // Where unsaved meetings are kept.
    std::filesystem::path pendingFolder;
    // The signed-in account, read when a meeting is kept or kept ones are
    // sent; kept meetings are only sent for the account they belong to.
    std::function<std::optional<std::string>()> accountId;
  };

  static constexpr std::string_view kDefaultProviderAPI = "https://api.plenum.ai";
  static constexpr std::size_t kLiveUtterances = 3;
  static constexpr auto kTimerInterval = std::chrono::seconds(1);
  // The realtime events kept at most for a recording that has not reported
  // its start yet.
  static constexpr std::size_t kMaxEarlyRealtimeEvents = 1000;

  MeetingRecorder(MeetingAPI api, std::function<bool()> notifyOnDetection,
                  std::function<void(const SavedMeeting&)> onMeetingSaved, Services services,
                  QObject* parent = nullptr);
  ~MeetingRecorder() override;

  // --- Published; each change emits its signal.
  const MeetingState& state() const { return state_; }
  // Seconds since the current recording started, refreshed every second.
  double elapsed() const { return elapsed_; }
  // The last three utterances of the live transcript.
  const std::string& liveText() const { return liveText_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  // True while the facade runs and has not reported its shutdown.
  bool isAvailable() const { return isAvailable_; }

  // Starts the facade once, then sends meetings kept from earlier failures.
  void startSDK(Done done = {});
  // Stops a recording in progress, stops the facade and returns to idle.
  // After it, a start of the facade that was in flight is undone, and no
  // later startSDK() starts anything.
  void shutdownSDK(Done done = {});
  // Records the detected (or finishing) meeting, or the whole desktop's
  // audio when nothing is detected.
  void startRecording(Done done = {});
  void stopRecording(Done done = {});
  // Stops while starting or recording, otherwise starts.
  void toggleRecording(Done done = {});

  // One event of the facade, as it arrives on the main queue.
  void handleEvent(const PlenumEvent& event);

  // The provider's API address: "PLENUM_API_URL" when it is https or http
  // to a loopback host, else the default (an unusable override is reported
  // through `warn`).
  static std::string providerAPIURL(const EnvironmentLookup& environment,
                                    const std::function<void(const std::string&)>& warn);

 signals:
  void stateChanged();
  void elapsedChanged();
  void liveTextChanged();
  void lastErrorChanged();
  void isAvailableChanged();

 private:
  // The transcript of the recording in progress, with its window and its
  // journal on disk (none when it could not be written).
  struct Running {
    PlenumWindow window;
    MeetingTranscript transcript;
    std::optional<std::string> recordingId;
    std::shared_ptr<MeetingJournal> journal;
    bool journalFailed = false;
  };

  void setState(MeetingState state);
  void setElapsed(double seconds);
  void setLiveText(std::string text);
  void setLastError(std::optional<std::string> error);
  void setIsAvailable(bool value);

  void beginRecording(PlenumWindow window, Done done);
  void startFailed(const std::string& reason, Done done);
  void finishRecording(PlenumWindow window, Done done);
  void saveMeeting(PlenumWindow window);
  // What is posted and kept for a finished transcript.
  PendingMeetings::Entry meetingEntry(const Running& finished, const PlenumWindow& window, base::SystemTime now) const;
  // The journal of a recording that starts; null (said on the console) when
  // it cannot be written.
  std::shared_ptr<MeetingJournal> startJournal(const PlenumWindow& window, base::SystemTime startedAt);
  // Writes the utterance just heard to the recording's journal.
  void journalLastUtterance(Running& running);
  // Keeps a finished meeting on disk, in place of its journal; its name.
  base::Result<std::string> keepMeeting(Running& finished, const PendingMeetings::Entry& entry);
  void discardJournal(Running& running);
  void meetingSaveFinished(std::uint64_t generation, const PlenumWindow& window, const PendingMeetings::Entry& entry,
                           const MeetingAPIResult<MeetingAPI::CreatedMeeting>& result);
  // True while the recording of `generation` still owns the state.
  bool ownsState(std::uint64_t generation) const;
  std::optional<std::string> currentAccount() const;
  void sendPendingMeetings();
  void sendNextPending(std::vector<PendingMeetings::Entry> entries);
  void meetingHandedOver(const SavedMeeting& meeting);
  void startTimer();
  void stopTimer();
  void scheduleTick();
  void handleRealtimeEvent(const PlenumRealtimeEvent& event);
  void detection(const PlenumWindow& window);
  void postDetectionNotification(const PlenumWindow& window);
  void reportFailure(const std::string& reason);
  void printFault(const std::string& text) const;
  void printNotice(const std::string& text) const;
  void endFacade(std::shared_ptr<MeetingSDK> sdk);

  MeetingAPI api_;
  std::function<bool()> notifyOnDetection_;
  std::function<void(const SavedMeeting&)> onMeetingSaved_;
  Services services_;
  PendingMeetings pending_;

  MeetingState state_;
  double elapsed_ = 0;
  std::string liveText_;
  std::optional<std::string> lastError_;
  bool isAvailable_ = false;

  std::shared_ptr<MeetingSDK> sdk_;
  // A facade whose start is in flight.
  std::shared_ptr<MeetingSDK> startingSDK_;
  bool shutDown_ = false;
  std::optional<Running> running_;
  // Realtime events of the recording being started that came before its
  // "recording-started" (the recorder process sends that once its capture
  // runs, while the core may already report the participants it joined).
  std::vector<PlenumRealtimeEvent> earlyRealtime_;
  std::optional<std::string> plenumRecordingId_;
  // Counts the recordings started; a save changes the state only while no
  // newer recording started.
  std::uint64_t generation_ = 0;
  bool sendingPending_ = false;
  // Kept meetings whose first save is in flight.
  std::set<std::string> savingNow_;
  base::SystemTime timerStart_;
  base::ScopedTask timer_;
};

}  // namespace quill
