#include "gst_decoder.h"

#include "base/child_process.h"

namespace qmtest {

base::Result<std::string> runGstreamerOnFile(const std::filesystem::path& path,
                                             const std::vector<std::string>& elements) {
  base::ChildProcessSpec spec;
  spec.program = "/usr/bin/gst-launch-1.0";
  spec.arguments = {"-q", "filesrc", "location=" + path.string(), "!", "decodebin", "!"};
  spec.arguments.insert(spec.arguments.end(), elements.begin(), elements.end());
  spec.timeout = std::chrono::seconds(60);
  auto run = base::ChildProcess::run(spec);
  if (!run) return base::failure("gstreamer.start", run.error().message);
  if (!run->succeeded()) return base::failure("gstreamer.failed", run->describeStatus() + ": " + run->standardError);
  return std::move(run->standardOutput);
}

base::Result<std::string> decodeWithGstreamer(const std::filesystem::path& path, const std::vector<std::string>& convert) {
  std::vector<std::string> elements = convert;
  elements.insert(elements.end(), {"!", "fdsink", "fd=1"});
  return runGstreamerOnFile(path, elements);
}

}  // namespace qmtest
