#pragma once
// discoverMedia: what GStreamer's gst-discoverer-1.0 reads of a media file
// (container, streams, duration), for tests that check a recording plays.

#include <filesystem>

#include "base/child_process.h"

namespace qmtest {

// Runs gst-discoverer-1.0 on `file`. Its own bound on analysing a file
// (10 s by default, after which it prints only "Analyzing URI timed out")
// is raised to the step bound, as a loaded machine may need longer.
base::OsResult<base::ChildProcessResult> discoverMedia(const std::filesystem::path& file);

}  // namespace qmtest
