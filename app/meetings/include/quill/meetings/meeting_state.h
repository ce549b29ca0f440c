#pragma once
// MeetingState: where meeting recording stands, as the state machine
// publishes it. Every case but idle carries the meeting window. Two states
// are equal when they are the same case and, but for idle, their windows
// are equal. A regular value type.

#include <string_view>

#include "quill/meetings/plenum_window.h"

namespace quill {

struct MeetingState {
  enum class Kind {
    detected,   // a meeting the recorder reported, not being recorded
    starting,   // the token request or the start command is in flight
    recording,  // the recorder reported that recording started
    finishing,  // a stop was asked for; the end and the save are awaited
    idle,       // nothing to show
  };

  Kind kind = Kind::idle;
  // Empty for idle.
  PlenumWindow window;

  static MeetingState idle() { return {}; }
  static MeetingState detected(PlenumWindow window) { return {Kind::detected, std::move(window)}; }
  static MeetingState starting(PlenumWindow window) { return {Kind::starting, std::move(window)}; }
  static MeetingState recording(PlenumWindow window) { return {Kind::recording, std::move(window)}; }
  static MeetingState finishing(PlenumWindow window) { return {Kind::finishing, std::move(window)}; }

  bool is(Kind k) const { return kind == k; }
  // starting or recording: a stop applies.
  bool isActive() const { return kind == Kind::starting || kind == Kind::recording; }

  bool operator==(const MeetingState& other) const {
    return kind == other.kind && (kind == Kind::idle || window == other.window);
  }
};

// "detected", "starting", "recording", "finishing", "idle".
std::string_view toString(MeetingState::Kind kind);

}  // namespace quill
