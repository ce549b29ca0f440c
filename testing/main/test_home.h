#pragma once
// useTestHome: points HOME and the XDG folders (config, data, cache, state)
// of a test program at the build's test home (build/test-home), so that
// nothing a test runs reads or writes the real home, and keeps GStreamer's
// plugin registry there, built once for every test (a desktop session's own
// home keeps using it). Called by setUpTestProcess, before any thread.

namespace qmtest {

void useTestHome();

}  // namespace qmtest
