#pragma once
// MeetingSDK: what the meeting state machine needs of the recorder facade
// (PlenumSDK implements it; tests use a scripted one). Completions and
// events arrive on the main queue, never inline.

#include <functional>
#include <string>

#include "quill/meetings/plenum_event.h"
#include "quill/meetings/plenum_process_error.h"

namespace quill {

class MeetingSDK {
 public:
  using StatusHandler = std::function<void(PlenumStatus)>;
  using WindowIdHandler = std::function<void(PlenumResult<std::string>)>;

  virtual ~MeetingSDK() = default;

  virtual void setOnEvent(std::function<void(const PlenumEvent&)> onEvent) = 0;
  virtual void start(StatusHandler done) = 0;
  virtual void stop(std::function<void()> done) = 0;
  virtual void prepareDesktopAudioRecording(WindowIdHandler done) = 0;
  virtual void startRecording(const std::string& windowId, const std::string& uploadToken, StatusHandler done) = 0;
  virtual void stopRecording(const std::string& windowId, StatusHandler done) = 0;
  // Ends everything of the facade; blocks. Never from a completion or an event.
  virtual void shutdown() = 0;
};

}  // namespace quill
