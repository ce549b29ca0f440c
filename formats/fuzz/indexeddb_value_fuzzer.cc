// Fuzz target: arbitrary bytes as a stored IndexedDB value (envelopes,
// compression, the engine's serialization) and as an IndexedDB key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/indexeddb_key.h"
#include "formats/indexeddb_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  formats::decodeIndexedDBValue(bytes);
  formats::indexedDBValueTexts(bytes);
  const auto info = formats::classifyIndexedDBKey(bytes);
  if (info.recordKey) info.recordKey->toJson();
  return 0;
}
