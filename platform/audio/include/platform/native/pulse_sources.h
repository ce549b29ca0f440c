#pragma once
// PulseSources: whether the sound server (PulseAudio, or PipeWire's
// PulseAudio service) offers a microphone, an input that is not the monitor
// of an output, and the computer's audio, a monitor of an output. One
// connection is kept open and subscribed to the server's source events: the
// sources are listed when it connects and again after a source appeared,
// changed or went, so a question costs no round trip while nothing changes
// (a permission's wait asks every second). Without a server, or once it
// went away, each question connects again. Never starts a sound server.
// Blocks for at most about two seconds when the server does not answer.
// Thread-safe.

#include <memory>

namespace platform::native {

class PulseSources {
 public:
  PulseSources();
  ~PulseSources();
  PulseSources(const PulseSources&) = delete;
  PulseSources& operator=(const PulseSources&) = delete;

  bool hasMicrophone();
  bool hasOutputMonitor();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
