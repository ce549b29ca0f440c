#include "quill/meetings/meeting_state.h"

namespace quill {

std::string_view toString(MeetingState::Kind kind) {
  switch (kind) {
    case MeetingState::Kind::detected: return "detected";
    case MeetingState::Kind::starting: return "starting";
    case MeetingState::Kind::recording: return "recording";
    case MeetingState::Kind::finishing: return "finishing";
    case MeetingState::Kind::idle: return "idle";
  }
  return "idle";
}

}  // namespace quill
