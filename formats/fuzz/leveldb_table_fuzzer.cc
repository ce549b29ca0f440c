// Fuzz target: arbitrary bytes as a LevelDB table file, and as the contents
// of one block.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/leveldb_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  formats::decodeLevelDBTable(bytes);
  formats::parseLevelDBBlockEntries(bytes);
  return 0;
}
