#pragma once
// A scripted recorder facade and meeting windows and transcript events for
// the tests of the meeting state machine and of what is built on it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/executor.h"
#include "quill/meetings/meeting_sdk.h"

namespace quill::test {

// A facade that records its calls and answers as the test says; answers
// arrive on the main queue, never inline.
class ScriptedMeetingSDK final : public MeetingSDK {
 public:
  explicit ScriptedMeetingSDK(base::Executor& queue) : queue_(queue) {}

  void setOnEvent(std::function<void(const PlenumEvent&)> onEvent) override { onEvent_ = std::move(onEvent); }
  void start(StatusHandler done) override {
    calls.push_back("start");
    if (holdStart) {
      heldStart = std::move(done);
      return;
    }
    answer(std::move(done), startAnswer);
  }
  void stop(std::function<void()> done) override {
    calls.push_back("stop");
    if (holdStop) {
      heldStop = std::move(done);
      return;
    }
    queue_.async(std::move(done));
  }
  void prepareDesktopAudioRecording(WindowIdHandler done) override {
    calls.push_back("prepare");
    queue_.async([done = std::move(done), window = preparedWindow] { done(window); });
  }
  void startRecording(const std::string& windowId, const std::string& uploadToken, StatusHandler done) override {
    calls.push_back("startRecording " + windowId + " " + uploadToken);
    answer(std::move(done), startRecordingAnswer);
  }
  void stopRecording(const std::string& windowId, StatusHandler done) override {
    calls.push_back("stopRecording " + windowId);
    answer(std::move(done), stopRecordingAnswer);
  }
  void shutdown() override { calls.push_back("shutdown"); }

  // An event as the facade delivers it.
  void send(PlenumEvent::Value value) {
    if (onEvent_) onEvent_(PlenumEvent{std::move(value)});
  }
  bool hasListener() const { return static_cast<bool>(onEvent_); }

  PlenumStatus startAnswer;
  PlenumStatus startRecordingAnswer;
  PlenumStatus stopRecordingAnswer;
  PlenumResult<std::string> preparedWindow = std::string("desktop-window");
  bool holdStart = false;
  StatusHandler heldStart;
  bool holdStop = false;
  std::function<void()> heldStop;
  std::vector<std::string> calls;

 private:
  void answer(StatusHandler done, PlenumStatus status) {
    queue_.async([done = std::move(done), status] { done(status); });
  }
  base::Executor& queue_;
  std::function<void(const PlenumEvent&)> onEvent_;
};

inline PlenumWindow meetingWindow(std::string id, std::optional<std::string> platform = "zoom",
                                  std::optional<std::string> title = "Standup") {
  return PlenumWindow{std::move(id), std::move(title), std::string("https://meet.example/") + "x", std::move(platform)};
}

inline PlenumRealtimeEvent said(const PlenumWindow& window, const std::string& text, const std::string& name = "Ada") {
  nlohmann::json data = {{"words", {{{"text", text}}}}, {"participant", {{"id", name}, {"name", name}}}};
  return PlenumRealtimeEvent{window, "transcript.data", data.dump()};
}

}  // namespace quill::test
