#pragma once
// The values of a browser's IndexedDB object store records.
//
// A stored value is a varint version, then the page's value serialized by
// the browser: an envelope of its own (0xFF and its version; from version 21
// a trailer tag 0xFE with an 8-byte offset and a 4-byte size), then the
// JavaScript engine's serialization (0xFF and its version, then tagged
// values: strings in Latin-1 or UTF-16LE, numbers, objects, arrays, dates,
// maps, sets, buffers...). Values over about 64 KB are compressed by the
// browser: 0xFF 0x11 0x02 followed by a Snappy block of the serialization.
//
// decodeIndexedDBValue unwraps all of that and renders the value as compact
// JSON text with every string decoded to UTF-8 (dates as {"date": ms},
// buffers as {"binary": "<hex>"}, maps and sets as arrays, a reference to an
// earlier object as {"ref": n}). A value it cannot decode (a browser
// type such as a blob or a file, an unknown tag, damage) is reported with a
// reason; the caller can still search the raw bytes (see
// indexedDBValueTexts). Nesting is limited, and a decompressed value is
// limited to 64 MiB. Pure and thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct IndexedDBValue {
  std::uint64_t version = 0;  // the record's version
  bool compressed = false;    // the browser had compressed it
  std::string json;           // the value as JSON text
  std::vector<std::string> strings;  // every string value, in order, UTF-8
  bool operator==(const IndexedDBValue&) const = default;
};

struct IndexedDBValueResult {
  std::optional<IndexedDBValue> value;
  std::string problem;  // why it did not decode
};

IndexedDBValueResult decodeIndexedDBValue(std::string_view stored);

// Text forms of a stored value to search with patterns: its JSON text when
// it decodes, then always its serialization (decompressed, when possible)
// read as Latin-1 and as UTF-16LE from offsets 0 and 1, as patterns written
// for the raw bytes of a log expect.
std::vector<std::string> indexedDBValueTexts(std::string_view stored);

}  // namespace formats
