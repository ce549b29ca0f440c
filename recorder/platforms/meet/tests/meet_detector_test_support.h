#pragma once
// The Chromium Meet detector's tests: a browser on the simulated desktop
// whose Meet store, open tabs and windows the test scripts, a recorder
// stand-in made by the detector's maker, and virtual time (the detector's
// strand may run its tasks on a real thread instead, for races; its delays
// follow virtual time all the same).

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/serial_queue.h"
#include "frame_test_support.h"
#include "platform/sim/ax_trees.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "sim_toolkit.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/meet/google_meet_recorder.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "strand_on_virtual_time.h"

namespace plenum::test {

inline constexpr int kBrowserPid = 400;
inline const ChromiumAppInfo kChromium{"Chromium", "org.chromium.Chromium", "chromium", "Chromium", "chromium"};
inline const GoogleMeetIndexedDBResult kStandup{"client-1", "spaces/1", "abc-defg-hij", "Standup"};
inline const GoogleMeetIndexedDBResult kReview{"client-2", "spaces/2", "xyz-abcd-efg", std::nullopt};
inline std::string meetUrl(const GoogleMeetIndexedDBResult& meeting) {
  return "https://meet.google.com/" + meeting.meetingCode;
}

class ScriptedBrowserData final : public MeetBrowserData {
 public:
  GoogleMeetIndexedDBScanResult scan() override {
    std::lock_guard lock(mutex_);
    return scan_;
  }
  void resetScanCache() override {
    std::lock_guard lock(mutex_);
    ++resets_;
  }
  // Answers at once, or holds the read (with what it would have read now)
  // while reads are held.
  void readSessions(std::function<void(ChromeSessionSnapshot)> done) override {
    ChromeSessionSnapshot snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = snapshot_;
      if (hold_) {
        held_.emplace_back(std::move(done), std::move(snapshot));
        heldChanged_.notify_all();
        return;
      }
    }
    done(std::move(snapshot));
  }
  void holdReads(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  // Waits (in real time, generously) until `count` reads are held.
  bool waitForHeldReads(std::size_t count) {
    std::unique_lock lock(mutex_);
    return heldChanged_.wait_for(lock, std::chrono::seconds(30), [&] { return held_.size() >= count; });
  }
  std::size_t heldReads() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Answers the held read `index` (the oldest is 0) on the calling thread.
  void releaseRead(std::size_t index) {
    std::pair<std::function<void(ChromeSessionSnapshot)>, ChromeSessionSnapshot> read;
    {
      std::lock_guard lock(mutex_);
      read = std::move(held_.at(index));
      held_.at(index).first = [](ChromeSessionSnapshot) {};
    }
    read.first(std::move(read.second));
  }
  // The store's meetings and the open tabs of one session file.
  void set(std::vector<GoogleMeetIndexedDBResult> meetings, std::vector<std::string> tabs,
           std::string sessionFile = "/home/u/.config/chromium/Default/Sessions/Session_1") {
    std::lock_guard lock(mutex_);
    scan_ = GoogleMeetIndexedDBScanResult::scanned(std::move(meetings));
    snapshot_ = {{{std::move(sessionFile), std::move(tabs)}}, false};
  }
  // A call open in a tab and registered in the store.
  void live(const GoogleMeetIndexedDBResult& meeting) { set({meeting}, {meetUrl(meeting)}); }
  int resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable heldChanged_;
  GoogleMeetIndexedDBScanResult scan_;
  ChromeSessionSnapshot snapshot_;
  int resets_ = 0;
  bool hold_ = false;
  std::vector<std::pair<std::function<void(ChromeSessionSnapshot)>, ChromeSessionSnapshot>> held_;
};

// The main window (none unless set) and picture-in-picture windows (as null
// wrappers).
class ScriptedMeetWindows final : public MeetWindowSource {
 public:
  std::shared_ptr<AXUIWrapper> mainMeetWindow(int, const std::optional<std::string>&) override {
    std::lock_guard lock(mutex_);
    return main_;
  }
  void setMain(std::shared_ptr<AXUIWrapper> main) {
    std::lock_guard lock(mutex_);
    main_ = std::move(main);
  }
  Wrappers pipWindows(int) override { return Wrappers(pip.load()); }
  Wrappers generalWindows(int) override { return {}; }
  std::vector<std::string> afterCallLeftUrls(int) override { return {}; }
  bool hasVisibleActiveMeetWindow(int) override { return false; }
  void forgetMainWindow(bool) override {}
  void markMainWindowDirty() override {}
  std::atomic<int> pip{0};

 private:
  std::mutex mutex_;
  std::shared_ptr<AXUIWrapper> main_;
};

struct FakeMeetRecording final : GoogleMeetMeetingRecording {
  GoogleMeetRecordingRequest request;
  std::shared_ptr<RecordingEndedLatch> endedLatch;
  bool failStart = false;
  // Runs inside end(), as the core's reports may while the in-meeting
  // recorder waits for its close dump.
  std::function<void()> whileEnding;

  void start(bool permission) override {
    record(std::string("start ") + (permission ? "true" : "false"));
    if (failStart) throw DesktopSdkError("no call setup");
  }
  // As the in-meeting recorder does, an error or a disconnect reports the
  // end at once.
  void end(RecordingStopReason reason) override {
    record("end " + std::string(toString(reason)));
    if (reason == RecordingStopReason::error || reason == RecordingStopReason::disconnect) endedLatch->send();
    if (whileEnding) whileEnding();
  }
  void pause() override { record("pause"); }
  void resume() override { record("resume"); }
  void abandon() override { record("abandon"); }
  void updateMainWindows(const std::vector<GoogleMeetWindow>& windows, bool onTab, bool force) override {
    record("windows " + std::to_string(windows.size()) + (onTab ? "" : " off-tab") + (force ? " forced" : ""));
  }
  void onTabVisibilityResolutionPending() override { record("pending"); }
  void onTabVisibilityChanged(bool onTab) override { record(onTab ? "on-tab" : "off-tab"); }
  void onTabConfirmed(base::MonotonicTime) override { record("confirmed"); }
  const std::shared_ptr<RecordingEndedLatch>& latch() const override { return endedLatch; }

  // The core finished: "recording-ended", then the done report.
  void finish() {
    endedLatch->send();
    request.onDone();
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex;
  std::vector<std::string> calls_;
};

struct MeetHarness {
  struct Options {
    bool canRecord = true;
    // The detector's strand runs its tasks on a real thread.
    bool realStrand = false;
    // The browser watched; its program runs as kBrowserPid (in its first
    // program folder, else in /usr/lib/chromium/).
    ChromiumAppInfo browser = kChromium;
  };

  MeetHarness() : MeetHarness(Options()) {}
  explicit MeetHarness(Options options) : options_(options) {
    scene.addMicrophoneAndSpeakers();
    const auto& browser = options_.browser;
    const std::string folder = browser.programFolders.empty() ? "/usr/lib/chromium/" : browser.programFolders.front();
    scene.desktop().processes().launch(
        {kBrowserPid, 1, browser.processName, browser.processName, folder + browser.processName, std::nullopt});
  }
  ~MeetHarness() {
    detector.reset();
    if (toolkit) toolkit->shutdown();
    // The strand's last tasks finish here, not on the pool's threads.
    if (strand) strand->shutdown();
  }

  RecorderEnvironment environment() {
    auto environment = scene.recorderEnvironment();
    if (options_.realStrand) {
      environment.capture.makeQueue = [this](const std::string& name) -> std::shared_ptr<base::Executor> {
        if (name == "google-meet-" + options_.browser.applicationTitle) {
          strand = std::make_shared<base::SerialQueue>(name, pool);
          return std::make_shared<StrandOnVirtualTime>(strand, scene.scheduler);
        }
        return scene.scheduler.makeQueue(name);
      };
    }
    return environment;
  }

  GoogleMeetRecorder::Sources sources() {
    GoogleMeetRecorder::Sources sources;
    hal = MicHalMonitor::create(scene.recorderEnvironment().capture);
    sources.microphone = {nullptr, hal, false, nullptr};
    sources.data = data;
    sources.windows = windows;
    if (options_.canRecord) {
      sources.recordings = [this](GoogleMeetRecordingRequest request) {
        auto recording = std::make_shared<FakeMeetRecording>();
        recording->endedLatch = std::make_shared<RecordingEndedLatch>(scene.events, request.meeting);
        recording->request = std::move(request);
        recording->failStart = failNextStart;
        std::lock_guard lock(mutex);
        recordings.push_back(recording);
        return recording;
      };
    }
    sources.axDisabled = [this] { return axDisabled.load(); };
    sources.accessibility = scene.sim.platform.accessibility;
    if (toolkit) {
      sources.mediaPicker = [this](int pid) {
        return std::make_shared<DesktopMediaPickerObserver>(toolkit, scene.recorderEnvironment().capture, pid);
      };
    }
    return sources;
  }

  void create() {
    detector = GoogleMeetRecorder::create(PlenumDesktopSdkConfig{}, environment(), options_.browser, sources());
    detector->start();
    scene.scheduler.runUntilIdle();
  }

  // The microphone recorded by `pid` (the browser's program by default).
  void microphone(bool on, int pid = kBrowserPid) {
    std::vector<platform::AudioRecordingClient> clients;
    if (on) clients.push_back({1, pid, 1, "", true});
    scene.desktop().audioDevices().setRecordingClients(std::move(clients));
    scene.scheduler.runUntilIdle();
  }
  void ticks(int seconds) { scene.scheduler.advance(std::chrono::seconds(seconds)); }
  // Ticks until `done` holds, for at most `limit` seconds; false when it never did.
  bool until(const std::function<bool()>& done, int limit = 200) {
    for (int second = 0; second < limit && !done(); ++second) ticks(1);
    return done();
  }
  std::string detectedId() const {
    auto meeting = detector->detectedMeeting();
    return meeting ? meeting->meetingId() : "";
  }
  // Runs the loop until a meeting is detected (idle passes come at most once a minute).
  std::string untilDetected() {
    until([&] { return !detectedId().empty(); });
    return detectedId();
  }
  // Detects the live standup and starts recording it.
  std::shared_ptr<FakeMeetRecording> recordStandup() {
    data->live(kStandup);
    const auto id = untilDetected();
    EXPECT_TRUE(detector->startRecording(id, "token", {}));
    return latestRecording();
  }
  std::shared_ptr<FakeMeetRecording> latestRecording() {
    std::lock_guard lock(mutex);
    return recordings.empty() ? nullptr : recordings.back();
  }
  // The browser's call window: its title and its page's title and address.
  void browserWindow(const std::string& pageTitle, const std::string& address) {
    const std::string scene = R"({"accessibility": {"applications": [{"pid": 400, "attributes": {"AXTitle": "chromium"},
        "children": [{"id": "win", "role": "AXWindow", "attributes": {"AXTitle": "x"}, "children": [
          {"id": "page", "role": "AXWebArea", "attributes": {"AXTitle": "x", "AXDocument": "x"}}]}]}]}})";
    ASSERT_TRUE(this->scene.desktop().apply(scene).ok());
    toolkit = makeToolkit();
    windows->setMain(std::make_shared<AXUIWrapper>(toolkit, this->scene.desktop().accessibility().element(kBrowserPid, "win")));
    showTab(pageTitle, address);
  }
  // The window switches to a tab (the title changes last, as the browser's do).
  void showTab(const std::string& pageTitle, const std::string& address) {
    auto& ax = scene.desktop().accessibility();
    ax.setAttribute(kBrowserPid, "page", "AXDocument", address);
    ax.setAttribute(kBrowserPid, "page", "AXTitle", pageTitle);
    ax.setAttribute(kBrowserPid, "win", "AXTitle", pageTitle + " - Chromium");
  }
  std::shared_ptr<AxToolkit> makeToolkit() { return simToolkit(scene); }

  std::vector<std::string> lines() const { return scene.lines("GoogleMeetRecorder"); }
  bool logged(const std::string& line) const { return scene.logged("GoogleMeetRecorder", line); }
  std::size_t count(const std::string& type) const { return scene.events.count(type); }

  const Options options_;
  base::ThreadPool pool{2};
  std::shared_ptr<base::SerialQueue> strand;
  FrameScene scene;
  std::shared_ptr<ScriptedBrowserData> data = std::make_shared<ScriptedBrowserData>();
  std::shared_ptr<ScriptedMeetWindows> windows = std::make_shared<ScriptedMeetWindows>();
  std::shared_ptr<MicHalMonitor> hal;
  std::shared_ptr<AxToolkit> toolkit;
  std::shared_ptr<GoogleMeetRecorder> detector;
  std::atomic<bool> axDisabled{false};
  bool failNextStart = false;
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeMeetRecording>> recordings;
};

}  // namespace plenum::test
