#pragma once
// Whether the sound server offers a microphone: PulseAudio (or PipeWire's
// PulseAudio service) answers and lists at least one input that is not the
// monitor of an output. Never starts a sound server. Blocks for at most about
// two seconds when the server does not answer. Thread-safe.

namespace platform::native {

bool hasMicrophone();

// Whether the sound server offers the computer's audio: it answers and lists
// at least one monitor of an output. Same bounds as hasMicrophone().
bool hasOutputMonitor();

}  // namespace platform::native
