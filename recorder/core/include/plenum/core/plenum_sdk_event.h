#pragma once
// PlenumSdkEvent: one event for the host: a name and a JSON object payload.
// An event created with a meeting carries the meeting's protocol form in its
// payload member "window" (built at creation, so later changes of the meeting
// do not reach it). A regular value type.

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace plenum {

class Meeting;

struct PlenumSdkEvent {
  std::string type;
  nlohmann::json payload = nlohmann::json::object();

  // The payload with "window" set to the meeting's payload (replacing any
  // "window" it had). A payload that is not an object is replaced by {}.
  PlenumSdkEvent(std::string type, const Meeting& meeting,
                 nlohmann::json payload = nlohmann::json::object());
  static PlenumSdkEvent createWithoutMeeting(std::string type,
                                             nlohmann::json payload = nlohmann::json::object());

  // Compact JSON of {"type": type, "payload": payload}. Fails (code
  // "PlenumSdkEvent::serialize") when the payload holds a value JSON text
  // cannot carry (a non-finite number, invalid UTF-8, binary data).
  base::Result<std::string> serialize() const;

  bool operator==(const PlenumSdkEvent&) const = default;

 private:
  PlenumSdkEvent(std::string type, nlohmann::json payload);
};

}  // namespace plenum
