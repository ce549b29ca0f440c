#pragma once
// TestMeetingDetector: a whole-desktop detector for end-to-end tests of the
// recording road, present only in test mode (TEST_MODE and
// PLENUM_TEST_DETECTOR=1). It takes the window ids it prepared and those
// listed in PLENUM_TEST_WINDOWS (comma-separated), records each through the
// call setup, the core-library bridge and a per-meeting recorder,
// and feeds a 440 Hz test tone as the remote side's audio (20 ms frames).
// A stop ends the call and holds the recording until the core library
// reports done (or 30 s pass, scaled), then shuts the bridge down and sends
// "recording-ended" once. PLENUM_TEST_MEETING_APP ("<platform>:<pid>",
// e.g. "zoom:4242") names the meeting application its recordings belong
// to, so that the chat messages the core library asks for reach that
// application through the chat sender. Thread-safe.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"

namespace base {
class HttpClient;
class Clock;
}

namespace plenum {

class ChatSender;
class EventSink;
class LogContext;

class TestMeetingDetector final : public WholeDesktopDetector {
 public:
  struct Dependencies {
    std::shared_ptr<base::HttpClient> http;
    std::shared_ptr<LogContext> logContext;
    const base::Clock* clock = nullptr;
    std::shared_ptr<ChatSender> chat;  // null: chat messages fail
  };

  // Null unless the environment asks for it in test mode.
  static std::shared_ptr<TestMeetingDetector> createIfEnabled(const PlenumDesktopSdkConfig& config, EventSink& events,
                                                              Dependencies dependencies);
  TestMeetingDetector(const PlenumDesktopSdkConfig& config, EventSink& events, Dependencies dependencies,
                      std::set<std::string> windows);
  ~TestMeetingDetector() override;

  void start() override;
  void setSystemAudioPermFlag() override {}
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override;
  void stopAllRecordings(RecordingStopReason reason) override;
  void stopRecording(const std::string& windowId) override;
  void pauseRecording(const std::string& windowId) override;
  void resumeRecording(const std::string& windowId) override;
  void uploadRecording(const std::string&) override {}
  std::string prepareDesktopAudioRecording() override;
  std::vector<std::string> detectedMeetingIds() const override;

  struct Session;

 private:
  void end(std::shared_ptr<Session> session);

  const PlenumDesktopSdkConfig config_;
  EventSink& events_;
  const Dependencies deps_;
  mutable std::mutex mutex_;
  std::set<std::string> windows_;
  std::shared_ptr<Session> active_;
  std::vector<std::shared_ptr<Session>> finished_;  // kept until the detector goes
};

}  // namespace plenum
