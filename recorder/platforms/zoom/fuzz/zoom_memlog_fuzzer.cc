// Fuzz target: arbitrary bytes as a Zoom memory log. The reader must never
// crash, hang or hand out a link that is not an https link; the continuation
// headers' removal only ever shortens the text.
//
// Fuzzing (clang with libFuzzer):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQM_FUZZ=ON
//     -DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF -DBUILD_TESTING=OFF
//   ninja -C build-fuzz plenum_zoom_memlog_fuzzer
//   cp recorder/platforms/zoom/fuzz/corpus/* <work dir>/
//   build-fuzz/recorder/platforms/zoom/plenum_zoom_memlog_fuzzer -max_total_time=60 <work dir>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plenum/zoom/zoom_memlog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // 01/15/2026 12:00:00 local time or so: a fixed "now" keeps runs repeatable.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1768478400));

  if (plenum::removeMemlogContinuationHeaders(text).size() > text.size()) std::abort();
  const auto reading = plenum::readZoomMemlog(text, now);
  if (reading.chosen) {
    const auto link = plenum::normalizeZoomLink(reading.chosen->link);
    if (link.rfind("https://", 0) != 0) std::abort();
    if (reading.chosen->meetingId.empty()) std::abort();
    static_cast<void>(plenum::zoomUrlStaleness(reading.chosen->timestamp, now));
  }
  for (const auto& stale : reading.stale) {
    if (plenum::zoomUrlStaleness(stale.timestamp, now) == "stale_unk" && stale.signal !=
        plenum::ZoomLinkEvidence::Signal::oldStyleMatchingMarketplace) {
      std::abort();  // only evidence with a readable old timestamp is stale
    }
  }
  if (size >= 23) static_cast<void>(plenum::parseMemlogTimestamp(text.substr(0, 23)));
  return 0;
}
