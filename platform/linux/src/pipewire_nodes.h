#pragma once
// Whether a PipeWire node is there, as a remote sees it: what a screen-cast
// stream that is taken up again still needs.

#include <cstdint>

namespace platform::native {

// Whether the PipeWire remote on `fd` (not taken; -1: the session's own
// PipeWire) shows the video source `node`. False when the remote cannot be
// reached or GStreamer's PipeWire plugin is missing. Thread-safe; waits for
// one round trip to PipeWire.
bool pipeWireNodePresent(int fd, std::uint32_t node);

}  // namespace platform::native
