#pragma once
// EventSink: where the recorder's components report events for the host
// (the SDK object's sendEvent). Implementations are thread-safe.

namespace plenum {

struct PlenumSdkEvent;

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void sendEvent(const PlenumSdkEvent& event) = 0;
};

}  // namespace plenum
