#pragma once
// LevelDB records of a Meet IndexedDB folder built by hand: the metadata
// that names the stores, data records of the stores with values as the
// browser stores them, "exists" twins and deletions.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/leveldb_record.h"
#include "formats/utf16.h"

namespace plenum::meettest {

inline void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// A key prefix of one-byte ids.
inline std::string prefix(std::uint8_t database, std::uint8_t store, std::uint8_t index) {
  return std::string(1, '\0') + static_cast<char>(database) + static_cast<char>(store) + static_cast<char>(index);
}

// An encoded IndexedDB string key.
inline std::string stringKey(std::string_view text) {
  const auto units = formats::utf8ToUtf16(text, formats::ByteOrder::big);
  std::string out = "\x01";
  putVarint(out, units.size() / 2);
  return out + units;
}

inline constexpr std::uint8_t kRegistrations = 3;
inline constexpr std::uint8_t kCallControl = 4;

// The metadata record naming store `store` of database 1.
inline formats::LevelDBRecord storeName(std::uint8_t store, std::string_view name, std::uint64_t sequence = 1) {
  std::string key = prefix(1, 0, 0) + "\x32";
  key += static_cast<char>(store);
  key += '\0';
  return {formats::LevelDBRecordType::value, key, formats::utf8ToUtf16(name, formats::ByteOrder::big), sequence};
}

// A stored value holding one Latin-1 string.
inline std::string storedText(std::string_view text) {
  std::string body = "\"";
  putVarint(body, text.size());
  body += text;
  return std::string("\x07\xff\x15\xfe", 4) + std::string(12, '\0') + "\xff\x0f" + body;
}

// A stored value the decoder refuses (a string longer than the value).
inline std::string storedDamaged() {
  return std::string("\x07\xff\x15\xfe", 4) + std::string(12, '\0') + "\xff\x0f\"\x40short";
}

inline formats::LevelDBRecord data(std::uint8_t store, std::string_view key, std::string value, std::uint64_t sequence,
                                   std::uint8_t index = 1) {
  return {formats::LevelDBRecordType::value, prefix(1, store, index) + stringKey(key), std::move(value), sequence};
}

inline formats::LevelDBRecord deletion(std::uint8_t store, std::string_view key, std::uint64_t sequence) {
  return {formats::LevelDBRecordType::deleted, prefix(1, store, 1) + stringKey(key), "", sequence};
}

// The JSON text of a registration in a call.
inline std::string registration(const std::string& client, const std::string& code, const std::string& title,
                                const std::string& space = "spaces/S") {
  return "[\"" + client + "\",1765700000,2,[\"c\",\"" + space + "\",null,\"" + code + "\",\"" + title + "\"]]";
}

inline std::string client(char digit) { return std::string(8, digit) + "-1111-2222-3333-444444444444"; }

}  // namespace plenum::meettest
