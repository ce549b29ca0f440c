// Fuzz target: arbitrary bytes as a LevelDB write-ahead log, with and
// without checksum verification (the second reaches the batch decoder with
// any payload).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/leveldb_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  formats::decodeLevelDBLog(bytes);
  formats::decodeLevelDBLog(bytes, {.verifyChecksums = false});
  return 0;
}
