#pragma once
// PCMRecorder: captures a dictation of the `ultra` mode from the default
// microphone into memory (no file is written), mixed down to one channel at
// the device's own rate, and keeps a level for the panel's meter. Stopping
// hands the samples over as mono 32-bit floats at 16000 Hz, converted with
// the speech engine's converter when the device runs at another rate.
//
// A recording keeps every sample until it stops, however long it runs (in
// memory, at the device's rate: about 11.5 MB a minute at 48 kHz). Samples
// stay in the recorder until their conversion has succeeded: a failed
// conversion keeps them for the next stopAndTakeSamples().
//
// Threads: start, stop, stopAndTakeSamples and cancel are called from one
// thread at a time (the owner's); level() from any thread. Captured blocks
// arrive on the sound server's thread and hold the recorder only weakly.

#include <memory>
#include <vector>

#include "base/result.h"
#include "quill/ultra/line_printer.h"

namespace platform {
class AudioCapture;
class AudioCaptureStream;
class SystemLog;
}  // namespace platform

namespace quill {

class PCMRecorder {
 public:
  struct Options {
    LinePrinter print;
  };

  // Error codes: "ultra.noInputDevice" ("No microphone is available."),
  // "ultra.conversion" (the converter's text); the sound server's own.
  static constexpr const char* kNoInputDevice = "ultra.noInputDevice";

  PCMRecorder(std::shared_ptr<platform::AudioCapture> capture, std::shared_ptr<platform::SystemLog> log,
              Options options);
  PCMRecorder(std::shared_ptr<platform::AudioCapture> capture, std::shared_ptr<platform::SystemLog> log)
      : PCMRecorder(std::move(capture), std::move(log), Options{}) {}
  ~PCMRecorder();
  PCMRecorder(const PCMRecorder&) = delete;
  PCMRecorder& operator=(const PCMRecorder&) = delete;

  // Starts capturing from the default input; a no-op while running (the
  // samples so far are kept). A new recording starts with no samples.
  base::Status start();
  // Stops capturing; the samples stay. Safe in any state.
  void stop();
  // Stops and hands over every sample at 16000 Hz (empty when nothing was
  // running and no earlier conversion failed).
  base::Result<std::vector<float>> stopAndTakeSamples();
  // Stops a running recording and discards its samples.
  void cancel();

  // The latest block's level: 3 × its RMS, at most 1; 0 when stopped.
  float level() const;
  bool isRunning() const { return running_; }
  // The rate of the current (or last) recording's samples before conversion.
  double inputSampleRate() const { return inputSampleRate_; }

 private:
  struct Buffer;

  std::shared_ptr<platform::AudioCapture> capture_;
  std::shared_ptr<platform::SystemLog> log_;
  Options options_;
  std::shared_ptr<Buffer> buffer_;
  std::unique_ptr<platform::AudioCaptureStream> stream_;
  double inputSampleRate_ = 0;
  bool running_ = false;
  // The last conversion failed; its samples are still in the buffer.
  bool conversionPending_ = false;
};

}  // namespace quill
