#pragma once
// AppState: the application's one central state. It holds the settings, the
// state of the current recording, the selected mode, the sign-in, the user,
// the history and the permission states; views observe its signals and every
// road reports back into it.
//
// Confined to the main thread. Work that finishes elsewhere hops back through
// the main queue and holds the state weakly (QPointer). Settings are stored
// by their setters at once; a stored value of the wrong type reads as absent.
// Tokens live in the secret store.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "base/result.h"
#include "platform/key_combination.h"
#include "platform/held_shortcut_runs.h"
#include "platform/subscription.h"
#include "platform/workspace.h"
#include "quill/support/environment.h"
#include "quill/account/oauth_error.h"
#include "quill/account/pending_sign_in.h"
#include "quill/account/permission_status.h"
#include "quill/account/qm_oauth_response.h"
#include "quill/account/usage_stats_response.h"
#include "quill/account/user_response.h"
#include "quill/core/history_item.h"
#include "quill/core/meeting_set_up_services.h"
#include "quill/core/quill_records.h"
#include "quill/core/saved_meeting.h"
#include "quill/core/text_context.h"
#include "quill/core/say_mode.h"
#include "quill/support/network_session.h"
#include "quill/core/settings_page.h"
#include "quill/ultra/ultra_services.h"

namespace base {
class HttpClient;
class HttpTask;
struct HttpError;
struct HttpResponse;
}  // namespace base
namespace platform {
class Alerts;
class AudioFileRecorder;
class AudioRecorders;
class HotKeyRegistration;
class HotKeys;
class KeyMonitor;
class KeyboardLayouts;
class SettingsStore;
class SecretStore;
class LoginItems;
class NetworkPaths;
class Pasteboard;
class Sounds;
}  // namespace platform

namespace quill {

class AccountAPI;
class AnalyticsService;
class Console;
class ContextService;
class HistoryStore;
class Logger;
class PermissionService;
class QuillUploadService;
class AppWindows;
class MeetingPrompt;
class MeetingRecorder;
class TokenRefresher;
struct DictationReply;
struct LoadedTokens;
struct DictationUpload;
struct QuillRoad;
struct QuillUpload;
struct QuillUploadError;
struct UltraError;

class AppState : public QObject {
  Q_OBJECT

 public:
  // Everything the state works with; all of it outlives the state.
  struct Services {
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<platform::SecretStore> secrets;
    // Runs the secret store's calls, which may wait for the user (a keyring
    // that asks to be unlocked): never the main queue. Their results come
    // back on the main queue. Null: the calls run at once on the caller's
    // thread (a simulated store that never waits).
    std::shared_ptr<base::Executor> secretsQueue;
    // The daily log file; may be null.
    Logger* logger = nullptr;
    std::shared_ptr<platform::LoginItems> loginItems;
    // Opens the sign-in pages in the browser; may be null (nothing opens).
    std::shared_ptr<platform::Workspace> workspace;
    // Modal alerts (the session-expired alert); may be null (not shown).
    std::shared_ptr<platform::Alerts> alerts;
    // The network session of the product API; may be null (no network).
    base::HttpClient* http = nullptr;
    // The machine's network: the requests of the dictation upload, the post
    // pipeline and the meeting client wait for it when they find no route
    // to their server. May be null (they never wait).
    std::shared_ptr<platform::NetworkPaths> networkPaths;
    AnalyticsService* analytics = nullptr;
    Console* console = nullptr;
    base::Executor* mainQueue = nullptr;
    const base::Clock* clock = nullptr;
    bool developmentEnvironment = false;
    ServerAddresses addresses;
    // The identifier of the user's current locale, e.g. "en_US": the keyboard
    // locale when the layout in use names none.
    std::function<std::string()> currentLocaleIdentifier;
    // The keyboard layout the user types with, whose locale is the keyboard
    // locale of a dictation; may be null.
    std::shared_ptr<platform::KeyboardLayouts> keyboardLayouts;
    // Whether this machine can record meetings at all; fixed for the process.
    bool supportsMeetingRecording = false;
    // Makes the windows this state drives (the recording panel, the settings
    // window) during start-up; without it nothing is shown.
    std::function<std::unique_ptr<AppWindows>(AppState&)> makeWindows;
    // Nothing shows the program on this desktop (no tray): the settings
    // window opens once the session has started, whatever the sign-in.
    bool settingsWindowAtStart = false;

    // The dictation road. Any of these may be null; the road then says what
    // is missing instead of recording.
    std::shared_ptr<platform::HotKeys> hotKeys;
    std::shared_ptr<platform::KeyMonitor> keyMonitor;
    std::shared_ptr<platform::AudioRecorders> audioRecorders;
    std::shared_ptr<platform::Sounds> sounds;
    // The result panel's Copy.
    std::shared_ptr<platform::Pasteboard> pasteboard;
    ContextService* contextService = nullptr;
    PermissionService* permissionService = nullptr;
    // A serial queue off the main thread: the recorder's start and stop, the
    // context reads and the building of the upload run there, in order.
    std::shared_ptr<base::Executor> workQueue;
    // Where the temporary recording is written: the private runtime directory.
    std::filesystem::path temporaryDirectory;
    // The on-device mode `ultra`; without a recorder the mode says it is
    // not available instead of recording.
    UltraServices ultra;
    // Meeting recording (app_state_meetings.cc).
    MeetingSetUpServices meetings;
  };

  // Runs the whole start-up: loads every setting with its default, registers
  // the login item, loads the history and opens the settings window when the
  // user is not signed in. Nothing in it can stop the application starting.
  explicit AppState(Services services, QObject* parent = nullptr);
  ~AppState() override;

  // --- Published settings; every setter stores the value at once. ---
  bool playSoundEffects() const { return playSoundEffects_; }
  void setPlaySoundEffects(bool value);
  bool useScreenContext() const { return useScreenContext_; }
  void setUseScreenContext(bool value);
  SayMode selectedMode() const { return selectedMode_; }
  void setSelectedMode(SayMode mode);
  bool meetingRecordingEnabled() const { return meetingRecordingEnabled_; }
  void setMeetingRecordingEnabled(bool value);
  bool notifyOnMeetingDetected() const { return notifyOnMeetingDetected_; }
  void setNotifyOnMeetingDetected(bool value);
  std::optional<std::int64_t> lifetimeWordsUsed() const { return lifetimeWordsUsed_; }
  void setLifetimeWordsUsed(std::optional<std::int64_t> value);
  bool startAtLogin() const { return startAtLogin_; }
  void setStartAtLogin(bool value);

  // --- Sign-in. The tokens are kept in the secret store; these are the
  // values in use, written to the store in the background. A token the store
  // refuses ends the session (the user is told why). ---
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<std::string> token);
  const std::optional<std::string>& qmRefreshToken() const { return refreshToken_; }
  void setQmRefreshToken(const std::optional<std::string>& token);
  std::optional<base::SystemTime> qmAccessTokenExpiresAt() const;
  void setQmAccessTokenExpiresAt(std::optional<base::SystemTime> date);
  bool hasCompletedLoginBefore() const;
  void setHasCompletedLoginBefore(bool value);

  const std::optional<UserResponse>& user() const { return user_; }
  void setUser(std::optional<UserResponse> user);
  // Stores `user` under "settings.userData" (JSON; no user is stored as null).
  void saveUser();

  // --- Recording state. ---
  bool isRecording() const { return isRecording_; }
  void setIsRecording(bool value);
  bool isUploading() const { return isUploading_; }
  void setIsUploading(bool value);
  // The session of the dictation upload and the post pipeline; null without
  // an HTTP client.
  const NetworkSession* uploadSession() const { return uploadSession_.get(); }
  double currentAudioLevel() const { return currentAudioLevel_; }
  void setCurrentAudioLevel(double level);
  const std::optional<std::string>& transcriptionResult() const { return transcriptionResult_; }
  void setTranscriptionResult(std::optional<std::string> text);
  bool showingTranscriptionResult() const { return showingTranscriptionResult_; }
  void setShowingTranscriptionResult(bool value);
  // Seconds since the recording started, in whole-second steps.
  double recordingDuration() const { return recordingDuration_; }
  // The keyboard locale of the current recording (taken at its start).
  const std::optional<std::string>& currentRecordingLocale() const { return currentRecordingLocale_; }
  // The focused field as the current recording found it at its start.
  const std::optional<TextContext>& capturedTextContext() const { return capturedTextContext_; }
  const std::optional<platform::RunningApplication>& capturedTargetApplication() const {
    return capturedTargetApplication_;
  }
  bool uploadCancelledByUser() const { return uploadCancelledByUser_; }

  // --- Permissions (unknown until first read; defined in
  // app_state_permissions.cc). ---
  PermissionStatus accessibilityPermissionStatus() const { return accessibilityPermissionStatus_; }
  PermissionStatus microphonePermissionStatus() const { return microphonePermissionStatus_; }
  PermissionStatus screenRecordingPermissionStatus() const { return screenRecordingPermissionStatus_; }
  // Re-reads the three states; "Permission Granted" for each that became
  // authorized.
  void refreshPermissionStatuses();
  // Asks for the microphone; the answer arrives on a later turn of the main queue.
  void requestMicrophoneAccess();
  // Switches the desktop's accessibility support on (where the user grants
  // accessibility here), then re-reads the accessibility state on a later
  // turn of the main queue.
  void openAccessibilitySettings();
  // Records a screen-recording state on a later turn of the main queue.
  void applyScreenRecordingStatus(PermissionStatus status);
  struct PermissionCheck {
    bool granted = false;
    // "Microphone", "Accessibility": the required permissions not authorized.
    std::vector<std::string> missing;
  };
  // Refreshes the states, then checks microphone and accessibility.
  PermissionCheck checkRequiredPermissions();
  // The "Permissions Required" alert, on a later turn of the main queue.
  void showPermissionsRequiredAlert(std::vector<std::string> missing);

  // --- Global hot key (app_state_shortcut.cc). ---
  // The installed registration; null when the user removed the shortcut or
  // the desktop refused it.
  const platform::HotKeyRegistration* registeredShortcut() const { return registeredShortcut_.get(); }
  // The stored combination when the desktop refused to register it at
  // start-up (another program holds it); it stays stored. nullopt once a
  // combination is installed.
  const std::optional<platform::KeyCombination>& refusedShortcut() const { return refusedShortcut_; }
  // On a desktop where the user binds the shortcut in the desktop's own
  // keyboard settings: the exact command that shortcut runs to start and
  // stop dictation. Empty where Quillmate binds its hot key itself.
  std::string shortcutCommand() const;
  // The menu's text for the registered combination ("Alt+Space"), or for a
  // refused one ("Alt+Space (not available)"); empty without either.
  std::string shortcutMenuText() const;
  bool isRecordingNewShortcut() const { return isRecordingNewShortcut_; }
  // While true the hot key stays registered but does nothing, so the
  // shortcut recorder can take the current combination.
  void setIsRecordingNewShortcut(bool value);
  // Installs the stored combination (Alt+Space by default).
  void loadShortcut();
  // Installs `combination`, or removes the hot key for none; "Shortcut
  // Changed". A combination the desktop refuses is not installed nor stored:
  // the current one stays, and the refusal is returned.
  base::Status updateShortcut(std::optional<platform::KeyCombination> combination);
  void saveShortcut();
  void attachShortcutHandler();
  // The hot key went up (or is no longer heard): a paste that waited for it runs.
  void shortcutReleased();

  // --- Locale: the locale of the keyboard layout in use (else the user's
  // locale), followed as the user switches layouts. ---
  const std::string& currentLocale() const { return currentLocale_; }
  // The keyboard layout or the locale changed; may be called on any thread.
  void localeDidChange();

  // --- Meetings (app_state_meetings.cc). ---
  bool supportsMeetingRecording() const { return services_.supportsMeetingRecording; }
  // Brings meeting recording into step with the settings and the sign-in:
  // with meeting recording supported, switched on and a sign-in, one
  // recorder exists, its prompt is attached and its process started;
  // otherwise the recorder is detached at once, then shut down and dropped.
  // One set-up or tear-down runs at a time; a call meanwhile is answered by
  // one more run when it ends, which reads the settings afresh.
  void setUpMeetingRecording();
  // Present exactly while set up.
  MeetingRecorder* meetingRecorder() const { return meetingRecorder_.get(); }
  // Made on the first set-up, then kept.
  MeetingPrompt* meetingPromptController() const { return meetingPrompt_.get(); }

  // --- History, newest first, at most 100 entries. ---
  const std::vector<HistoryItem>& historyItems() const { return historyItems_; }
  void loadHistory();
  void saveHistory();
  // Records a dictation result with the mode of the run that produced it.
  // Text is trimmed; a text that trims to nothing adds nothing.
  void addDictationToHistory(const std::string& text, SayMode mode);
  void addMeetingToHistory(const SavedMeeting& meeting);
  // Removes every entry with `id` and saves at once (app_state_history_edits.cc).
  void deleteHistoryItem(const base::Uuid& id);
  // Empties the history and removes it from the store.
  void clearHistory();
  // Fetches the summary of a meeting's post and keeps it in the entry
  // `entryId`, if the entry is still there. Every failure ends it silently
  // (the entry waits for its next showing). While one fetch of a post runs,
  // another for the same post is not started.
  void loadSummary(const std::string& postId, const base::Uuid& entryId);
  static constexpr std::size_t kHistoryLimit = 100;

  // --- Login item. ---
  void registerLoginItem();
  void unregisterLoginItem();

  // --- Settings window, menu and URL entry points. ---
  void openSettings(SettingsPage page);
  // The recording panel and the settings window; null without makeWindows.
  AppWindows* windows() const { return windows_.get(); }

  // --- Recording control (app_state_recording.cc). Each dictation carries
  // its own id from start to insertion: work of a dictation that was
  // cancelled or superseded by a newer one is dropped wherever it arrives.
  // The hot key, the menu and the panel: stops a recording, or checks the
  // sign-in and the permissions and starts one.
  void toggleRecording();
  // A toggle request from outside (`quillmate --toggle-recording`, run by a
  // desktop's own shortcut): empty when taken (the toggle then runs on a
  // later turn of the main queue, as the hot key's does), else why it is
  // refused (a new shortcut is being recorded, when the hot key does
  // nothing either). `ranAgo` is how long ago the desktop ran the command
  // (the time the sender has run; none: now). The desktop runs it again on
  // every repeat of its held keys: those runs are taken and toggle nothing,
  // so that a held shortcut is one press (see platform::HeldShortcutRuns; a
  // run that may yet turn out a repeat toggles once that is known).
  std::string requestToggleRecording(std::optional<base::Duration> ranAgo = std::nullopt);
  // A cancel request from outside (`quillmate --cancel-recording`, the
  // desktop's Escape shortcut while recording): acts as Escape does, on a
  // later turn of the main queue; always taken (empty).
  std::string requestCancelRecording();
  void startRecording();
  // Both do their work on a later turn of the main queue.
  void stopRecording();
  void cancelRecording();
  void startEscapeKeyMonitor();
  void stopEscapeKeyMonitor();
  void startDurationTimer();
  void stopDurationTimer();
  static constexpr auto kLevelInterval = std::chrono::milliseconds(50);
  // The temporary recording, in the private runtime directory.
  static constexpr const char* kRecordingFileName = "sayline-last-recording.m4a";

  // --- Server dictation (app_state_dictation.cc). ---
  // Marks the start of a server dictation (isUploading).
  void uploadDictation();
  // Ends the upload in flight silently; may be called from any thread.
  void cancelInFlightUploads();
  // A modal warning alert on a later turn of the main queue; the settings
  // offer opens the modes page.
  void showAlert(const std::string& title, const std::string& message, bool offerSettings);

  // --- The post pipeline of note, message and article (app_state_quill.cc):
  // upload address, upload, post, task, text. A run ends with the text
  // inserted or an alert; a run that was cancelled or superseded is stopped
  // and nothing of it reaches the user or a newer run.
  QuillUploadService& quillUploadService();
  // The upload address fetched while the current recording runs; a run
  // takes it (once).
  const std::optional<UploadTarget>& prefetchedUploadTarget() const;

  // --- Result insertion and the result panel (app_state_insertion.cc). ---
  // Records the result under `mode`, the mode of the run that produced it
  // (whatever is selected by now), and pastes it into `targetApplication`,
  // or shows it in the panel when no field had the focus or the paste failed.
  void insertResult(const std::string& text, SayMode mode, bool focusFlag,
                    const std::optional<platform::RunningApplication>& targetApplication, base::MonotonicTime stopTime);
  void deliverTranscription(const std::string& text, SayMode mode);
  // Both on a later turn of the main queue.
  void showResultPanel(const std::string& text);
  void hideResultPanel();
  // Clears the pasteboard and puts `text` on it as plain text. False, with
  // "❌ Failed to copy text to pasteboard" logged, when the pasteboard did
  // not take it (another owner kept it) or there is none.
  bool copyTextToPasteboard(const std::string& text);
  // Copies the result and hides the panel; a copy that did not take leaves
  // the panel with its text. True when the text was copied.
  bool copyResultToPasteboard();
  static constexpr auto kInsertDelay = std::chrono::milliseconds(200);

  // --- The on-device mode (app_state_ultra.cc). Its audio never leaves this
  // computer: the samples are transcribed and cleaned here, the result is
  // inserted like any other, and only a usage entry (words, duration, text)
  // is sent. A result that arrives after a cancel or a newer dictation is
  // dropped.
  // Takes the samples of the stopped recording and starts the road.
  void finishUltraRecording(std::uint64_t id, double duration);
  // Ends an on-device dictation that produced nothing.
  void abandonUltraDictation(const std::string& reason);
  void showUltraFailureAlert(const UltraError& error);
  // Sends the queued local usage when there is any and a sign-in is usable.
  void flushPendingUltraUsage();
  // Every address delivered through the application's URL scheme.
  void handleURL(const std::string& url);
  // Sends "First Dictation" the first time a result is delivered on this machine.
  void trackFirstDictationIfNeeded();
  void showNotification(const std::string& title, const std::string& body);

  // --- Browser sign-in with an authorization code and PKCE, token refresh,
  // session expiry and account data (defined in
  // app_state_account.cc). Main thread only. Asynchronous operations report
  // through their completion on a later turn of the main queue; they hold
  // the state weakly and do nothing once it is gone.

  // Opens the web site's login (sign-up) page with a new PKCE request; only
  // the latest request can complete.
  void signIn();
  void signUp();
  // The pending request (in memory only).
  const std::optional<std::string>& oauthCodeVerifier() const { return pendingSignIn_.codeVerifier(); }
  const std::optional<std::string>& oauthState() const { return pendingSignIn_.state(); }
  // Checks a callback address against the pending request and consumes it.
  base::Result<AuthorizationGrant, OAuthError> handleOAuthCallback(const std::string& address);
  void exchangeCodeForTokens(const std::string& code, const std::string& verifier,
                             std::function<void(base::Result<QMOAuthResponse, OAuthError>)> done);
  // New access token, refresh token (when the reply has one) and expiry.
  void storeTokens(const QMOAuthResponse& reply);
  void handleOAuthSuccess(const QMOAuthResponse& reply);
  void handleOAuthFailure(const OAuthError& error);

  // True: go on with the current access token (refreshed or unchanged).
  // False: there is no usable sign-in. Concurrent refreshes share one request.
  void refreshTokenIfNeeded(bool force, std::function<void(bool)> done);
  // The refresh grant with `refreshToken`, joined with one in flight;
  // answers as refreshTokenIfNeeded() does.
  void requestTokenRefresh(const std::string& refreshToken, std::function<void(bool)> done);
  // Signs out, forgets the refresh token and its expiry and shows the
  // "Session expired" alert, on a later turn of the main queue; calls while
  // one is pending or showing add nothing.
  void handleSessionExpired();
  static constexpr std::chrono::seconds kRefreshMargin{300};

  void loadAccountData(std::function<void()> done = {});
  void fetchUserData(std::function<void()> done = {});
  void fetchUsageStats(std::function<void(base::Result<UsageStatsResponse>)> done);
  // Applies the counter on a later turn of the main queue.
  void applyUsageStats(const UsageStatsResponse& stats);
  void refreshAccount(std::function<void()> done = {});
  // `address` with the access token for the web site (see authenticated_web_url.h).
  std::optional<std::string> authenticatedWebURL(const std::string& address) const;
  // Ends the sign-in: tokens (the refresh token and its expiry too), user and
  // usage counter go; "Logout" is sent and the analytics identity reset.
  void signOut();

  // Services the views call directly; any may be null.
  ContextService* contextService() const { return services_.contextService; }
  platform::Pasteboard* pasteboard() const { return services_.pasteboard.get(); }
  platform::Workspace* workspace() const { return services_.workspace.get(); }
  platform::Alerts* alerts() const { return services_.alerts.get(); }
  // The main thread's queue, for the views' delays.
  base::Executor& mainQueue() const { return *services_.mainQueue; }

  bool developmentEnvironment() const { return services_.developmentEnvironment; }
  const ServerAddresses& serverAddresses() const { return services_.addresses; }
  AnalyticsService& analytics() const { return *services_.analytics; }

 signals:
  void playSoundEffectsChanged();
  void useScreenContextChanged();
  void selectedModeChanged();
  void meetingRecordingEnabledChanged();
  void notifyOnMeetingDetectedChanged();
  void lifetimeWordsUsedChanged();
  void startAtLoginChanged();
  void accessTokenChanged();
  void userChanged();
  void isRecordingChanged();
  void isUploadingChanged();
  void currentAudioLevelChanged();
  void transcriptionResultChanged();
  void showingTranscriptionResultChanged();
  void permissionStatusesChanged();
  void currentLocaleChanged();
  void historyItemsChanged();
  void recordingDurationChanged();
  void registeredShortcutChanged();
  void isRecordingNewShortcutChanged();
  // The meeting-recording objects were set up or torn down, or the
  // recorder's availability or last failure changed.
  void meetingRecordingChanged();

 private:
  void loadStoredSettings();
  // Reads the tokens in the background, then starts the signed-in or the
  // signed-out road.
  void loadTokens();
  void tokensLoaded(const LoadedTokens& tokens);
  void startSession();
  // Writes (or removes, for none) a token in the secret store in the
  // background; a refusal to store ends the session it belongs to.
  void keepToken(std::string_view account, std::string_view name, const std::optional<std::string>& token);
  void tokenNotKept(std::uint64_t generation, const base::Error& error);
  // A console line that also goes to the daily log (stamped with `level`).
  void report(const std::string& line, std::string_view level) const;
  std::string readCurrentLocale() const;
  void print(const std::string& line) const;
  void insertHistoryItem(HistoryItem item);
  // Loads the speech model in the background while `ultra` is selected.
  void preloadUltraModelIfNeeded();
  void beginAuthorization(std::string_view path, std::string_view pageName, bool trackClick);
  void applyFetchedUser(const UserResponse& user);
  void clearInvalidSession();
  void answerLater(std::function<void(bool)> done, bool answer);
  std::shared_ptr<MeetingRecorder> makeMeetingRecorder();
  void meetingSetUpEnded();

  // The dictation road's steps (see the .cc files named above).
  enum class DictationPhase { idle, starting, recording, capturing, processing };
  bool isCurrentDictation(std::uint64_t id) const { return id == dictationId_; }
  void captureStarted(std::uint64_t id, std::shared_ptr<platform::AudioFileRecorder> recorder);
  void startFailed(std::uint64_t id, const std::string& error);
  void startContextRead(TextContext context);
  bool ultraAvailable() const { return services_.ultra.recorder && services_.ultra.transcription; }
  void startUltraRecording(std::uint64_t id);
  void ultraCaptureReady(std::uint64_t id, bool focused, const base::Status& started);
  void ultraSamplesTaken(std::uint64_t id, base::Result<std::vector<float>> samples, bool focusNow,
                         base::MonotonicTime stopTime, double duration,
                         const std::optional<platform::RunningApplication>& frontmostAtStop);
  void runUltraDictation(std::uint64_t id, std::vector<float> samples, std::optional<std::string> locale,
                         base::MonotonicTime stopTime, double duration, bool focusFlag,
                         std::optional<platform::RunningApplication> frontmostAtStop);
  void beginRecordingSession();
  void updateAudioLevel(std::uint64_t id);
  void scheduleLevelTick(std::uint64_t id);
  void tickDuration();
  void escapePressed();
  void finishStop(std::uint64_t id);
  void captureStopContext(std::uint64_t id, const std::filesystem::path& file, base::MonotonicTime stopTime,
                          const std::optional<platform::RunningApplication>& frontmost,
                          std::shared_ptr<const base::Status> finished);
  void routeRecording(std::uint64_t id, const std::filesystem::path& file, base::MonotonicTime stopTime,
                      const std::optional<platform::RunningApplication>& frontmostAtStop, bool retainedFocus,
                      bool focusFlag, const std::optional<std::string>& text,
                      const std::optional<std::string>& selection, const std::optional<std::string>& screenContext);
  void reportModeUnavailable(std::uint64_t id, SayMode mode);
  void prefetchUploadTarget(std::uint64_t id);
  void uploadQuill(std::uint64_t id, QuillUpload upload);
  void finishQuill(std::uint64_t id, const QuillUpload& upload,
                   const base::Result<std::string, QuillUploadError>& outcome);
  void reportRecordingFailed(std::uint64_t id, const std::string& error);
  void sendDictation(std::shared_ptr<const DictationUpload> upload, bool isRetry);
  void handleDictationResponse(std::shared_ptr<const DictationUpload> upload, bool retryAllowed,
                               const base::Result<base::HttpResponse, base::HttpError>& result);
  void act(std::shared_ptr<const DictationUpload> upload, bool retryAllowed, const DictationReply& reply);
  void showNetworkFailureAlert(std::uint64_t id);
  void showDictationFailedAlert(std::uint64_t id);
  void alertForDictation(std::uint64_t id, const std::string& title, const std::string& message,
                         bool offerSettings = false);
  void insertNow(std::uint64_t id, const std::string& text, base::MonotonicTime stopTime);
  void finishInsertion(const std::string& text, base::MonotonicTime stopTime, bool seen);
  void installShortcut(std::unique_ptr<platform::HotKeyRegistration> registration);
  base::Result<std::unique_ptr<platform::HotKeyRegistration>> registerShortcut(platform::KeyCombination combination);
  // What toggleRequestRuns_ found in the toggle requests: a press, or the
  // keys held.
  void toggleRequestPressed();
  void toggleRequestHeld();
  // Tells the user once that the desktop refused `combination`, offering the
  // Shortcut page; on a later turn of the main queue.
  void showShortcutRefusedAlert(platform::KeyCombination combination, const std::string& reason);
  void applyPermissionStatus(PermissionStatus& field, PermissionStatus status, const char* name);
  std::int64_t millisecondsSince(base::MonotonicTime since) const;

  Services services_;
  // The session of the dictation upload and the post pipeline; null without
  // an HTTP client. Goes after every road that uses it.
  std::unique_ptr<NetworkSession> uploadSession_;
  // The meeting client's session, shared with the meeting recorders (which
  // may outlive the state while they shut down); null without an HTTP client.
  std::shared_ptr<NetworkSession> meetingSession_;
  std::unique_ptr<HistoryStore> historyStore_;
  std::unique_ptr<AppWindows> windows_;
  std::unique_ptr<AccountAPI> accountAPI_;
  std::unique_ptr<TokenRefresher> tokenRefresher_;
  PendingSignIn pendingSignIn_;
  // Changes when a session ends or a new one begins, so replies that belong
  // to an earlier session are dropped.
  std::uint64_t sessionGeneration_ = 0;
  bool sessionExpiryPending_ = false;

  bool playSoundEffects_ = true;
  bool useScreenContext_ = false;
  SayMode selectedMode_ = SayMode::dictation;
  bool meetingRecordingEnabled_ = false;
  bool notifyOnMeetingDetected_ = true;
  std::optional<std::int64_t> lifetimeWordsUsed_;
  bool startAtLogin_ = true;
  std::optional<std::string> accessToken_;
  std::optional<std::string> refreshToken_;
  std::optional<UserResponse> user_;
  bool isRecording_ = false;
  bool isUploading_ = false;
  double currentAudioLevel_ = 0;
  std::optional<std::string> transcriptionResult_;
  bool showingTranscriptionResult_ = false;
  PermissionStatus accessibilityPermissionStatus_ = PermissionStatus::unknown;
  PermissionStatus microphonePermissionStatus_ = PermissionStatus::unknown;
  PermissionStatus screenRecordingPermissionStatus_ = PermissionStatus::unknown;
  std::string currentLocale_;
  platform::Subscription layoutChanges_;
  std::vector<HistoryItem> historyItems_;
  // Posts whose summary is being fetched.
  std::set<std::string> summariesInFlight_;

  // The dictation road (main thread).
  std::unique_ptr<platform::HotKeyRegistration> registeredShortcut_;
  std::optional<platform::KeyCombination> refusedShortcut_;
  bool isRecordingNewShortcut_ = false;
  // The hot key is down. The desktop then hands every key to the hot key's
  // grab, so a paste waits in `pasteAfterShortcutRelease_` for the release.
  bool shortcutHeld_ = false;
  std::function<void()> pasteAfterShortcutRelease_;
  // The runs of the desktop's own shortcut (toggle requests from outside):
  // presses toggle, repeats of its held keys do not.
  platform::HeldShortcutRuns toggleRequestRuns_;
  DictationPhase phase_ = DictationPhase::idle;
  std::uint64_t dictationId_ = 0;
  std::shared_ptr<platform::AudioFileRecorder> recorder_;
  // The current recording runs on the on-device recorder.
  bool ultraCapture_ = false;
  std::optional<std::string> currentRecordingLocale_;
  std::optional<TextContext> capturedTextContext_;
  std::optional<platform::RunningApplication> capturedTargetApplication_;
  bool capturedLocalFocus_ = false;
  // The start's read of the focused field is still on its way; what the
  // stop does once it is back.
  bool startContextPending_ = false;
  std::function<void()> afterStartContext_;
  std::optional<base::MonotonicTime> recordingStartTime_;
  // When the current recording was asked for (the key press or the menu).
  base::MonotonicTime recordingRequestedAt_{};
  double recordingDuration_ = 0;
  base::ScopedTask durationTimer_;
  base::ScopedTask levelTimer_;
  platform::Subscription escapeKeyMonitor_;
  bool uploadCancelledByUser_ = false;
  NetworkSession::Task uploadTask_;

  // Meeting recording (main thread).
  std::shared_ptr<MeetingRecorder> meetingRecorder_;
  std::unique_ptr<MeetingPrompt> meetingPrompt_;
  bool meetingSetUpRunning_ = false;
  bool meetingSetUpAgain_ = false;
  // The post pipeline: its service, the prefetched address, the run.
  std::unique_ptr<QuillRoad> quill_;
};

}  // namespace quill
