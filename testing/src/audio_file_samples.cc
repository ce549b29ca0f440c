#include "testing/audio_file_samples.h"

#include <cstring>

#include "base/child_process.h"

namespace qmtest {

base::Result<std::vector<float>> decodeAudioFile(const std::filesystem::path& path) {
  base::ChildProcessSpec spec;
  spec.program = "/usr/bin/gst-launch-1.0";
  spec.arguments = {"-q",       "filesrc",       "location=" + path.string(),
                    "!",        "decodebin",     "!",
                    "audioconvert", "!",         "audioresample",
                    "!",        "audio/x-raw,format=F32LE,channels=1,rate=48000",
                    "!",        "fdsink",        "fd=1"};
  spec.timeout = std::chrono::seconds(60);
  auto run = base::ChildProcess::run(spec);
  if (!run) return base::failure("decode.start", run.error().message);
  if (!run->succeeded()) return base::failure("decode.failed", run->describeStatus() + ": " + run->standardError);
  std::vector<float> samples(run->standardOutput.size() / sizeof(float));
  std::memcpy(samples.data(), run->standardOutput.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace qmtest
