// Fuzz target: arbitrary bytes as a Snappy block. A block that decodes must
// come out at exactly its declared length, through both entry points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/snappy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  std::string out;
  const auto status = formats::snappyDecompress(block, out, 1 << 20);
  if (status != formats::SnappyStatus::ok) return 0;
  if (out.size() != formats::snappyUncompressedLength(block)) std::abort();
  std::string again(out.size(), '\0');
  if (formats::snappyDecompressTo(block, again.data(), again.size()) != formats::SnappyStatus::ok || again != out) {
    std::abort();
  }
  return 0;
}
