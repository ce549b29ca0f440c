// Fuzz target: arbitrary bytes as a key and a stored value of the Meet web
// client's IndexedDB folder: the key's store, the value decoded and searched
// for registrations and client ids; and the bytes as the JSON text the
// registration search walks.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/indexeddb_value.h"
#include "formats/meet_registrations.h"
#include "formats/utf16.h"

namespace {

// Stores 1 and 2 of database 1 named as the web client names them.
const formats::MeetStores& stores() {
  static const formats::MeetStores stores = [] {
    std::vector<formats::LevelDBRecord> metadata;
    const char* names[] = {formats::kMeetRegistrationsStore, formats::kMeetCallControlStore};
    for (char store = 1; store <= 2; ++store) {
      metadata.push_back({formats::LevelDBRecordType::value, std::string("\x00\x01\x00\x00\x32", 5) + store + '\0',
                          formats::utf8ToUtf16(names[store - 1], formats::ByteOrder::big), 1});
    }
    return formats::MeetStores::fromSchema(formats::IndexedDBSchema::fromRecords(metadata));
  }();
  return stores;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  stores().storeOfDataKey(bytes);
  const auto decoded = formats::decodeIndexedDBValue(bytes);
  if (decoded.value) {
    formats::meetRegistrationsInValue(decoded.value->json);
    formats::meetClientIdsInValue(decoded.value->json);
  }
  formats::meetRegistrationsInValue(bytes);
  return 0;
}
