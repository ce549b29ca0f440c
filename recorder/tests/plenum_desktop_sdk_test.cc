// The SDK object with detectors, permissions and a core library of the test's own.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "platform/sim/system_events.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/core/core_library.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/permissions_service.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/logging/diagnostic_event_logger.h"
#include "testing/temp_dir.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using Journal = std::vector<std::string>;

// Writes every call into the shared journal as "<name>.<operation>".
class TestDetector : public WholeDesktopDetector {
 public:
  TestDetector(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  void start() override { note("start"); }
  void setSystemAudioPermFlag() override { note("systemAudio"); }
  bool startRecording(const std::string& windowId, const std::string&, const std::vector<RealtimeEndpoint>&) override {
    note("offer");
    if (windowId == throwsFor) throw DesktopSdkError("detector " + name_ + " failed");
    return takes.count(windowId) > 0;
  }
  void stopAllRecordings(RecordingStopReason reason) override { note("stopAll:" + std::string(toString(reason))); }
  void stopRecording(const std::string& windowId) override { note("stop:" + windowId); }
  void pauseRecording(const std::string& windowId) override { note("pause:" + windowId); }
  void resumeRecording(const std::string& windowId) override { note("resume:" + windowId); }
  void uploadRecording(const std::string&) override { note("upload"); }
  std::string prepareDesktopAudioRecording() override {
    takes.insert("desktop-1");
    return "desktop-1";
  }
  std::vector<std::string> detectedMeetingIds() const override { return {takes.begin(), takes.end()}; }

  std::set<std::string> takes;
  std::string throwsFor;

 private:
  void note(const std::string& what) { journal_.push_back(name_ + "." + what); }
  std::string name_;
  Journal& journal_;
};

class FakePermissions : public PermissionsService {
 public:
  void checkAllPermissions() override { journal.push_back("check"); }
  bool isGranted(SdkPermission permission) const override { return granted.count(permission) > 0; }
  void acquire(SdkPermission permission, std::function<void()> then) override {
    journal.push_back("acquire " + std::string(toString(permission)));
    if (refused.count(permission)) return;  // the wait goes on
    granted.insert(permission);
    if (then) then();
  }
  bool recheck(SdkPermission permission) override {
    journal.push_back("recheck " + std::string(toString(permission)));
    return isGranted(permission) && !withdrawn.count(permission);
  }
  std::set<SdkPermission> granted;
  std::set<SdkPermission> withdrawn;  // granted once, gone when probed again
  std::set<SdkPermission> refused;
  Journal journal;
};

class FakeCoreLibrary : public CoreLibrary {
 public:
  bool boot(const std::string& apiUrl, EventSink* s) override {
    bootedWith = apiUrl;
    sink = s;
    if (s) s->sendEvent(PlenumSdkEvent::createWithoutMeeting("boot-event"));
    return succeeds;
  }
  void detach(EventSink* s) override {
    if (sink == s) sink = nullptr;
  }
  bool succeeds = true;
  std::string bootedWith;
  EventSink* sink = nullptr;
};

class PlenumDesktopSdkTest : public ::testing::Test {
 protected:
  std::shared_ptr<PlenumDesktopSdk> make(nlohmann::json configText = nlohmann::json::object()) {
    auto config = PlenumDesktopSdkConfig::deserialize(configText.dump());
    DetectorFactory factory{
        [this](const PlenumDesktopSdkConfig&, EventSink&, const DetectorSupport& support) {
          support_ = support;
          Detectors d;
          d.zoom = detector("zoom");
          d.googleMeetChromium = detector("meetChromium");
          d.googleMeetSafari = detector("meetSafari");
          d.wholeDesktop = detector("desktop");
          d.slack = detector("slack");
          d.teams = detector("teams");
          d.teamsWebChromium = detector("teamsWeb");
          return d;
        },
        [this](const PlenumDesktopSdkConfig&, EventSink&, const DetectorSupport&) { return detector("zoomWeb"); },
        [this](const PlenumDesktopSdkConfig&, EventSink&) { return detector("zoomInstall"); }};
    PlenumDesktopSdk::Dependencies dependencies{context_, nullptr, nullptr, &core_, factory,
                                                [this](EventSink&) { return permissions_; }, &time_};
    if (moreDependencies_) moreDependencies_(dependencies);
    auto sdk = std::make_shared<PlenumDesktopSdk>(config.value(), std::move(dependencies));
    sdk->registerEventCallback([this](const PlenumSdkEvent& event) { events_.push_back(event.type); });
    return sdk;
  }
  std::shared_ptr<TestDetector> detector(const std::string& name) {
    auto d = std::make_shared<TestDetector>(name, journal_);
    detectors_[name] = d;
    return d;
  }
  Journal take() { return std::exchange(journal_, {}); }
  void grantAll() {
    permissions_->granted = {SdkPermission::accessibility, SdkPermission::screenCapture, SdkPermission::microphone};
  }
  std::string errorOf(PlenumDesktopSdk& sdk, const std::string& windowId) {
    try {
      sdk.startRecording(windowId, "tok-SECRET", {});
    } catch (const DesktopSdkError& error) {
      return error.what();
    }
    return "";
  }

  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  FakeCoreLibrary core_;
  std::shared_ptr<FakePermissions> permissions_ = std::make_shared<FakePermissions>();
  Journal journal_;
  std::map<std::string, std::shared_ptr<TestDetector>> detectors_;
  std::vector<std::string> events_;
  DetectorSupport support_;  // what the detectors were given
  std::function<void(PlenumDesktopSdk::Dependencies&)> moreDependencies_;
};

const std::string kStops[] = {"meetChromium", "meetSafari", "zoom", "desktop", "slack", "teams", "teamsWeb"};

Journal each(const std::string& operation, const std::vector<std::string>& names) {
  Journal journal;
  for (const auto& name : names) journal.push_back(name + "." + operation);
  return journal;
}

TEST_F(PlenumDesktopSdkTest, CreationBootsTheLibraryWithItsEventsReachingTheHostAndStartsDetectionInOrder) {
  permissions_->granted = {SdkPermission::systemAudio};
  auto sdk = make({{"api_url", "https://api.example.test"}, {"config", {{"zoom_web_support", true}}}});
  EXPECT_EQ(core_.bootedWith, "https://api.example.test");
  EXPECT_EQ(core_.sink, sdk.get());
  EXPECT_EQ(events_, std::vector<std::string>{"boot-event"});  // sent during the boot, delivered on registration
  EXPECT_NE(log_.text().find("Zoom web support enabled via SDK config"), std::string::npos);
  sdk->finishInitialize();
  EXPECT_EQ(take(), [] {
    auto expected = each("systemAudio", {"zoom", "meetChromium", "meetSafari", "desktop", "slack", "teams", "teamsWeb"});
    auto starts = each("start", {"zoom", "meetChromium", "meetSafari", "slack", "teams", "teamsWeb", "zoomWeb"});
    expected.insert(expected.end(), starts.begin(), starts.end());
    return expected;
  }());
  permissions_->refused = {SdkPermission::accessibility};
  time_.runUntilIdle();
  // The start-up list names microphone first; screen capture is still asked
  // first, and each request waits for the grant before the next.
  EXPECT_EQ(permissions_->journal, (Journal{"check", "acquire screen-capture", "acquire accessibility"}));
  sdk.reset();
  EXPECT_EQ(core_.sink, nullptr);
}

TEST_F(PlenumDesktopSdkTest, DetectorsAskTheSleepWatchAndShareTheDiagnosticEventLog) {
  qmtest::TempDir dir;
  auto sleep = std::make_shared<platform::sim::SimSystemSleep>();
  std::shared_ptr<DiagnosticEventLogger> diagnostics;
  moreDependencies_ = [&](PlenumDesktopSdk::Dependencies& d) {
    d.systemSleep = sleep;
    d.networkMonitorQueue = time_.makeQueue("network");
    d.createDiagnosticEventLogger = [&] {
      diagnostics = DiagnosticEventLogger::create({context_, dir.path(), time_.makeQueue("diagnostics"),
                                                   time_.makeQueue("diagnostics.timer")});
      return diagnostics;
    };
  };
  auto sdk = make();
  ASSERT_TRUE(support_.isEnteringSleep);
  ASSERT_NE(diagnostics, nullptr);
  EXPECT_EQ(support_.diagnosticEvents, diagnostics);
  EXPECT_FALSE(support_.isEnteringSleep());
  take();

  sleep->sleep();
  EXPECT_EQ(take(), each("stopAll:standard", {std::begin(kStops), std::end(kStops)}));
  EXPECT_TRUE(support_.isEnteringSleep());
  time_.advance(std::chrono::seconds(1));
  EXPECT_FALSE(support_.isEnteringSleep());
  sdk.reset();
  EXPECT_FALSE(support_.isEnteringSleep()) << "a detector that outlives the object asks in vain";
}

TEST_F(PlenumDesktopSdkTest, AFailedBootIsLoggedAndZoomWebNeedsABooleanTrue) {
  core_.succeeds = false;
  auto sdk = make({{"config", {{"zoom_web_support", "true"}}}});
  EXPECT_NE(log_.text().find("Kestrel failed to boot!"), std::string::npos);
  EXPECT_EQ(detectors_.count("zoomWeb"), 0u);
}

TEST_F(PlenumDesktopSdkTest, TheZoomInstallDetectorStartsOnlyWhenTheConfigurationAsksForIt) {
  for (const auto& [flag, starts] : {std::pair<nlohmann::json, bool>{true, true}, {false, false}, {"true", false},
                                     {nullptr, false}}) {
    auto config = flag.is_null() ? nlohmann::json::object() : nlohmann::json{{"config", {{"zoom_install_detection", flag}}}};
    auto sdk = make(config);
    ASSERT_EQ(detectors_.count("zoomInstall"), 1u);  // made in any case
    take();
    sdk->finishInitialize();
    const auto journal = take();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "zoomInstall.start"), starts ? 1 : 0) << flag.dump();
    detectors_.clear();
  }
}

TEST_F(PlenumDesktopSdkTest, StartStopsEverythingThenOffersTheWindowToEveryDetectorInOrder) {
  grantAll();
  auto sdk = make();
  detectors_["zoom"]->takes = {"w1"};
  detectors_["slack"]->takes = {"w1"};
  take();
  sdk->startRecording("w1", "tok-SECRET", {});
  auto expected = each("stopAll:standard", {std::begin(kStops), std::end(kStops)});
  auto offers = each("offer", {"meetChromium", "meetSafari", "zoom", "teams", "teamsWeb", "desktop", "slack"});
  expected.insert(expected.end(), offers.begin(), offers.end());
  EXPECT_EQ(take(), expected);
  EXPECT_NE(log_.text().find("milliseconds and was picked up by zoom,slack for w1 / <redacted>"), std::string::npos);
  EXPECT_EQ(log_.text().find("tok-SECRET"), std::string::npos);

  sdk->pauseRecording("nothing");
  sdk->stopRecording("w1");
  auto after = each("pause:nothing", {std::begin(kStops), std::end(kStops)});
  auto stops = each("stop:w1", {std::begin(kStops), std::end(kStops)});
  after.insert(after.end(), stops.begin(), stops.end());
  EXPECT_EQ(take(), after);
}

TEST_F(PlenumDesktopSdkTest, EveryStartLetsTheBufferPoolReportOneOversizedAllocationAgain) {
  auto pool = AudioPCMBufferPool::create(PlenumLogger(context_, std::string(kPlenumSubsystem), "AudioPCMBufferPool"),
                                         6, false);
  moreDependencies_ = [pool](PlenumDesktopSdk::Dependencies& dependencies) {
    dependencies.resetAudioBufferPoolLog = [pool] { pool->resetOversizedAllocationLog(); };
  };
  grantAll();
  auto sdk = make();
  detectors_["zoom"]->takes = {"w1", "w2"};
  // Held leases, so that every checkout allocates a second of audio anew.
  std::vector<AudioPCMBufferLeasePtr> leases;
  auto oversizedTwice = [&] {
    for (int i = 0; i < 2; ++i) leases.push_back(pool->checkout(AudioFormat::float32Mono(16000), 16000));
    const auto messages = log_.messages();
    return std::count_if(messages.begin(), messages.end(), [](const std::string& message) {
      return message.find("AUDIO PIPELINE ERROR: allocated buffer with duration 1000.0ms") != std::string::npos;
    });
  };
  EXPECT_EQ(oversizedTwice(), 1);
  sdk->startRecording("w1", "tok-SECRET", {});
  EXPECT_EQ(oversizedTwice(), 2);
  sdk->startRecording("w2", "tok-SECRET", {});
  EXPECT_EQ(oversizedTwice(), 3);
}

TEST_F(PlenumDesktopSdkTest, PermissionChecksComeAfterTheStopsAndBeforeAnyOffer) {
  const std::string screen =
      "Screen capture or system audio permission not granted. Please request permissions for at least one of these "
      "permissions first.";
  const std::string accessibility =
      "Accessibility permission not granted. Please request permissions for accessibility permission first.";
  const std::string microphone =
      "Microphone permission not granted. Please request permissions for microphone permission first.";
  struct Case {
    std::set<SdkPermission> granted;
    std::set<SdkPermission> withdrawn;
    bool wholeDesktop;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, {}, false, screen},
      {{SdkPermission::accessibility, SdkPermission::microphone}, {}, false, screen},
      {{SdkPermission::systemAudio, SdkPermission::microphone}, {}, false, accessibility},
      {{SdkPermission::systemAudio, SdkPermission::microphone}, {}, true, ""},
      {{SdkPermission::screenCapture}, {}, true, microphone},
      {{SdkPermission::screenCapture, SdkPermission::accessibility, SdkPermission::microphone},
       {SdkPermission::microphone}, false, microphone},
  };
  for (const auto& c : cases) {
    permissions_->granted = c.granted;
    permissions_->withdrawn = c.withdrawn;
    auto sdk = make();
    const std::string windowId = c.wholeDesktop ? sdk->prepareDesktopAudioRecording() : "w1";
    take();
    EXPECT_EQ(errorOf(*sdk, windowId), c.error) << windowId;
    const Journal journal = take();
    ASSERT_GE(journal.size(), 7u);
    EXPECT_EQ(Journal(journal.begin(), journal.begin() + 7), each("stopAll:standard", {std::begin(kStops), std::end(kStops)}));
    EXPECT_EQ(journal.size() == 7, !c.error.empty()) << "offers only after the checks pass";
  }
}

TEST_F(PlenumDesktopSdkTest, AFailingDetectorStopsTheDetectorsThatTookTheWindowFirst) {
  grantAll();
  auto sdk = make();
  detectors_["meetChromium"]->takes = {"w1"};
  detectors_["zoom"]->takes = {"w1"};
  detectors_["teams"]->throwsFor = "w1";
  take();
  EXPECT_EQ(errorOf(*sdk, "w1"), "detector teams failed");
  const Journal journal = take();
  EXPECT_EQ(Journal(journal.end() - 3, journal.end()),
            (Journal{"teams.offer", "meetChromium.stop:w1", "zoom.stop:w1"}));
  EXPECT_EQ(errorOf(*sdk, "unknown"),
            "Failed to start recording on all providers. Window ID did not match detected meeting or already being "
            "recorded.");
}

TEST_F(PlenumDesktopSdkTest, ACallbackThatSendsAnEventIsRefusedInsteadOfDeadlocking) {
  base::ThreadPool pool(1);
  auto queue = std::make_shared<base::SerialQueue>("PlenumDesktopSdk.callbackQueue", pool);
  PlenumDesktopSdk sdk(PlenumDesktopSdkConfig{}, PlenumDesktopSdk::Dependencies{context_, nullptr, queue});
  std::vector<std::string> seen;
  sdk.registerEventCallback([&](const PlenumSdkEvent& event) {
    seen.push_back(event.type);
    if (event.type == "first") sdk.sendEvent(PlenumSdkEvent::createWithoutMeeting("nested"));
  });
  sdk.sendEvent(PlenumSdkEvent::createWithoutMeeting("first"));
  sdk.sendEvent(PlenumSdkEvent::createWithoutMeeting("second"));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_NE(log_.text().find("Refused event \"nested\" sent from an event callback"), std::string::npos);
}

}  // namespace
}  // namespace plenum
