#include "testing/audio_file_samples.h"

#include <cstring>

#include "gst_decoder.h"

namespace qmtest {

base::Result<std::vector<float>> decodeAudioFile(const std::filesystem::path& path) {
  auto bytes = decodeWithGstreamer(
      path, {"audioconvert", "!", "audioresample", "!", "audio/x-raw,format=F32LE,channels=1,rate=48000"});
  if (!bytes) return base::failure(bytes.error());
  std::vector<float> samples(bytes->size() / sizeof(float));
  std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
  return samples;
}

base::Status encodeAsRecording(const std::filesystem::path& source, const std::filesystem::path& m4a) {
  auto run = runGstreamerOnFile(source, {"audioconvert", "!", "audioresample", "!", "audio/x-raw,rate=16000,channels=1",
                                         "!", "audioconvert", "!", "avenc_aac", "bitrate=24000", "!", "mp4mux", "!",
                                         "filesink", "location=" + m4a.string()});
  if (!run) return base::failure(run.error());
  return {};
}

}  // namespace qmtest
