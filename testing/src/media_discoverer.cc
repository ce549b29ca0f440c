#include "testing/media_discoverer.h"

#include <string>

#include "testing/wait_until.h"

namespace qmtest {

base::OsResult<base::ChildProcessResult> discoverMedia(const std::filesystem::path& file) {
  base::ChildProcessSpec spec;
  spec.program = "/usr/bin/gst-discoverer-1.0";
  spec.arguments = {"--timeout=" + std::to_string(kStepLimit.count()), file.string()};
  spec.timeout = kStepLimit + std::chrono::seconds(30);
  return base::ChildProcess::run(spec);
}

}  // namespace qmtest
