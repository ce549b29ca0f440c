#pragma once
// What the frame's and the platforms' tests share: an event sink that keeps
// what the host would receive, and a scene (simulated desktop, kept log
// lines, virtual time) from which recorder environments are built, and a
// recorder stand-in for the slot.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/http_client.h"
#include "capture_test_support.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/frame/recording_ended_latch.h"
#include "plenum/frame/shutdown_hold.h"

namespace plenum::test {

class HostEvents final : public EventSink {
 public:
  void sendEvent(const PlenumSdkEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<PlenumSdkEvent> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // "<type> <window id>" of every event, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const auto& event : all()) {
      const auto window = event.payload.find("window");
      result.push_back(event.type + (window == event.payload.end() ? "" : " " + window->value("id", "")));
    }
    return result;
  }
  // lines() of the recording's life-cycle events ("recording-…") only.
  std::vector<std::string> recordingLines() const {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
      if (line.rfind("recording-", 0) == 0) result.push_back(line);
    }
    return result;
  }
  std::size_t count(const std::string& type) const {
    const auto events = all();
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](const PlenumSdkEvent& e) { return e.type == type; }));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PlenumSdkEvent> events_;
};

// An in-meeting recorder as a RecordingSlot sees it; keeps what was asked of it.
struct FakeRecorder {
  std::shared_ptr<RecordingEndedLatch> endedLatch;
  std::vector<std::string> calls;
  void end(RecordingStopReason reason) { calls.push_back("end " + std::string(toString(reason))); }
  void pause() { calls.push_back("pause"); }
  void resume() { calls.push_back("resume"); }
  const std::shared_ptr<RecordingEndedLatch>& latch() const { return endedLatch; }
};

struct FrameScene : CaptureScene {
  HostEvents events;
  std::shared_ptr<base::HttpClient> http = std::make_shared<base::HttpClient>();
  RecorderEnvironment recorderEnvironment() {
    RecorderEnvironment environment;
    environment.events = &events;
    environment.capture = this->environment();
    environment.http = http;
    environment.timers = &scheduler;
    environment.outputVolume = sim.platform.outputVolume;
    environment.pointer = sim.platform.pointer;
    return environment;
  }
  // A stopped recording's end: the core's done report releases `hold` and
  // then sends "recording-ended" from the library's thread. Waits (bounded)
  // until both happened and `ended` such events went out in all.
  bool waitForReleasedAndEnded(const ShutdownHold& hold, std::size_t ended = 1) {
    return scheduler.runUntil([&] { return hold.heldCount() == 0 && events.count("recording-ended") == ended; },
                              std::chrono::seconds(10));
  }
  // The default microphone ("mic", mono) and the default output's monitor
  // ("speakers.monitor", stereo): what a whole-desktop recording captures.
  void addMicrophoneAndSpeakers() {
    auto& audio = desktop().audioDevices();
    audio.addSource({1, "mic", "Microphone", 48000, 1, false});
    audio.addSource({2, "speakers.monitor", "Monitor of Speakers", 48000, 2, true});
    audio.setDefaultInput("mic");
    audio.setDefaultOutput("speakers.monitor");
  }
};

}  // namespace plenum::test
