#include "plenum/core/plenum_sdk_event.h"

#include "plenum/core/meeting.h"
#include "plenum/utils/json_object.h"

namespace plenum {

PlenumSdkEvent::PlenumSdkEvent(std::string type, nlohmann::json payload)
    : type(std::move(type)), payload(payload.is_object() ? std::move(payload) : nlohmann::json::object()) {}

PlenumSdkEvent::PlenumSdkEvent(std::string type, const Meeting& meeting, nlohmann::json payload)
    : PlenumSdkEvent(std::move(type), std::move(payload)) {
  this->payload["window"] = meeting.toPayload();
}

PlenumSdkEvent PlenumSdkEvent::createWithoutMeeting(std::string type, nlohmann::json payload) {
  return PlenumSdkEvent(std::move(type), std::move(payload));
}

base::Result<std::string> PlenumSdkEvent::serialize() const {
  // Judged before the event object is built around the payload (one level
  // more), since copying a value that deep would recurse as deep.
  if (nestsDeeperThan(payload, base::json::kMaxNestingDepth - 1)) {
    return base::failure("PlenumSdkEvent::serialize",
                         "The event is not valid JSON: nested deeper than " +
                             std::to_string(base::json::kMaxNestingDepth) + " levels");
  }
  nlohmann::json object = {{"type", type}, {"payload", payload}};
  if (auto text = compactJson(object)) return *text;
  std::string shown = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return base::failure("PlenumSdkEvent::serialize", "The event is not valid JSON: " + shown);
}

}  // namespace plenum
