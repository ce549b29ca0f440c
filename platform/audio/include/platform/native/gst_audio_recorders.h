#pragma once
// GstAudioRecorders: audio file recording with GStreamer. The pipeline is
//   source ! audioconvert ! audioresample ! audio/x-raw,rate,channels
//          ! level (every 0.05 s) ! avenc_aac bitrate ! mp4mux ! fdsink
// where the source is the default PulseAudio microphone, or for tests a
// test tone, silence or a sound file (QM_AUDIO_SOURCE, see
// sourceFromEnvironment()). The file is created by the recorder itself
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, replacing a file of that name) and
// handed to fdsink. stop() sends end-of-stream and waits, bounded, until
// mp4mux has written the index, so the file is playable. Thread-safe.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_file_recorder.h"

namespace platform::native {

struct AudioSource {
  enum class Kind { microphone, testTone, silence, file };
  Kind kind = Kind::microphone;
  std::filesystem::path file;  // for Kind::file
  bool operator==(const AudioSource&) const = default;
};

// Reads QM_AUDIO_SOURCE: unset or "microphone" for the microphone, "test"
// for a 440 Hz tone, "silence", or "file:" followed by an absolute path.
// Anything else is refused (nullopt) rather than guessed.
std::optional<AudioSource> sourceFromEnvironment();

class GstAudioRecorders final : public AudioRecorders {
 public:
  explicit GstAudioRecorders(AudioSource source = {});

  base::Result<std::unique_ptr<AudioFileRecorder>> makeRecorder(const std::filesystem::path& path,
                                                                const AudioRecordingFormat& format) override;

 private:
  AudioSource source_;
};

}  // namespace platform::native
