#pragma once
// AudioCapture: recording from the sound server's sources (microphones and
// the monitors of outputs, which carry what the computer plays), and the
// list of programs that record from a source right now. On Linux this is
// PulseAudio (or PipeWire's PulseAudio service). Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/subscription.h"

namespace platform {

// One source of the sound server.
struct AudioSourceInfo {
  // The server's id of the source; stable while the source exists.
  std::uint32_t id = 0;
  // The server's name, which streams are opened on.
  std::string name;
  std::string description;
  // The source's own format.
  double sampleRate = 0;
  std::uint32_t channels = 0;
  // The monitor of an output (what a sink plays), not a microphone.
  bool isMonitor = false;
  bool operator==(const AudioSourceInfo&) const = default;
};

// A record stream of some program on one source.
struct AudioRecordingClient {
  // The server's id of the stream.
  std::uint32_t id = 0;
  // The recording process, as the program told the server; 0 when untold.
  int pid = 0;
  std::uint32_t sourceId = 0;
  std::string applicationName;
  // False while the program has paused (corked) its stream.
  bool active = true;
  bool operator==(const AudioRecordingClient&) const = default;
};

// One block of captured audio: interleaved 32-bit float frames.
struct CapturedAudio {
  std::span<const float> samples;  // frames × channels values
  std::uint32_t frames = 0;
  std::uint32_t channels = 0;
  double sampleRate = 0;
  // When the first frame was captured, in nanoseconds of the monotonic
  // clock (std::chrono::steady_clock); none when the server gave no timing
  // for this block.
  std::optional<std::int64_t> captureTimeNs;
};

struct AudioStreamRequest {
  // The source's name (AudioSourceInfo::name).
  std::string source;
  // The format to deliver in; 0 takes the source's own rate or channels.
  // The server converts.
  double sampleRate = 0;
  std::uint32_t channels = 0;
  // How the stream is listed by the server.
  std::string streamName = "Capture";
  // Frames per block the server aims for; 0 asks for blocks of 10 ms.
  std::uint32_t framesPerBlock = 0;
};

// Called on the backend's thread, one block at a time, in capture order.
// The span is valid only during the call. Must not call back into the
// stream or the service synchronously.
using AudioBlockHandler = std::function<void(const CapturedAudio& audio)>;
// Called once, on the backend's thread, when the server ends a started
// stream on its own (its source went away, the server stopped); never after
// stop() has returned.
using AudioStreamEndHandler = std::function<void(const base::Error& error)>;

class AudioCaptureStream {
 public:
  // Destroying a stream stops it.
  virtual ~AudioCaptureStream() = default;

  // The format blocks are delivered in.
  virtual double sampleRate() const = 0;
  virtual std::uint32_t channels() const = 0;

  // Starts delivering; returns once the server runs the stream, or fails
  // (bounded in time) when it refuses. Only once.
  virtual base::Status start() = 0;
  // Stops delivering, after what the source captured up to the call has
  // arrived (a wait bounded to a few seconds; none when called from a
  // handler). When it returns no handler call is running and none will
  // start. Safe to call more than once, and from a handler. Destroying a
  // stream stops it without that wait.
  virtual void stop() = 0;
};

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;

  // Every source (microphones and monitors).
  virtual base::Result<std::vector<AudioSourceInfo>> sources() = 0;
  // The system's default input (fails when there is none).
  virtual base::Result<AudioSourceInfo> defaultInput() = 0;
  // The monitor of the default output: what the computer plays.
  virtual base::Result<AudioSourceInfo> defaultOutputMonitor() = 0;
  // The record streams of every program, our own included.
  virtual base::Result<std::vector<AudioRecordingClient>> recordingClients() = 0;

  // A stream on a source, not yet started.
  virtual base::Result<std::unique_ptr<AudioCaptureStream>> openStream(const AudioStreamRequest& request,
                                                                      AudioBlockHandler onAudio,
                                                                      AudioStreamEndHandler onEnd) = 0;

  // Calls `changed` (on the backend's thread, never inside one of this
  // service's calls) after record streams appeared, went away or changed.
  virtual Subscription observeRecordingClients(std::function<void()> changed) = 0;
};

}  // namespace platform
