// Fuzz target: arbitrary bytes as a MANIFEST, and as one version edit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/leveldb_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  formats::decodeLevelDBManifest(bytes);
  formats::LevelDBManifestState state;
  formats::applyLevelDBVersionEdit(bytes, state);
  return 0;
}
