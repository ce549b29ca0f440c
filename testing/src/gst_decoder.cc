#include "gst_decoder.h"

#include "base/child_process.h"

namespace qmtest {

base::Result<std::string> decodeWithGstreamer(const std::filesystem::path& path, const std::vector<std::string>& convert) {
  base::ChildProcessSpec spec;
  spec.program = "/usr/bin/gst-launch-1.0";
  spec.arguments = {"-q", "filesrc", "location=" + path.string(), "!", "decodebin", "!"};
  spec.arguments.insert(spec.arguments.end(), convert.begin(), convert.end());
  spec.arguments.insert(spec.arguments.end(), {"!", "fdsink", "fd=1"});
  spec.timeout = std::chrono::seconds(60);
  auto run = base::ChildProcess::run(spec);
  if (!run) return base::failure("decode.start", run.error().message);
  if (!run->succeeded()) return base::failure("decode.failed", run->describeStatus() + ": " + run->standardError);
  return std::move(run->standardOutput);
}

}  // namespace qmtest
