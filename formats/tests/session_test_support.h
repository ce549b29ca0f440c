#pragma once
// Builders of session-file bytes ("SNSS" header and commands) for tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/utf16.h"
#include "leveldb_test_support.h"

namespace formats::testsupport {

struct Payload {
  std::string bytes;
  Payload& u32(std::uint32_t v) { putFixed32(bytes, v); return *this; }
  Payload& u64(std::uint64_t v) { putFixed64(bytes, v); return *this; }
  Payload& str(std::string_view s) {
    putFixed32(bytes, static_cast<std::uint32_t>(s.size()));
    bytes.append(s);
    bytes.append((4 - s.size() % 4) % 4, '\0');
    return *this;
  }
  Payload& str16(std::string_view utf8) {
    const auto units = utf8ToUtf16(utf8, ByteOrder::little);
    putFixed32(bytes, static_cast<std::uint32_t>(units.size() / 2));
    bytes.append(units);
    bytes.append((4 - units.size() % 4) % 4, '\0');
    return *this;
  }
};

inline std::string snssHeader(std::uint32_t version = 3) {
  std::string out = "SNSS";
  putFixed32(out, version);
  return out;
}

inline std::string command(std::uint8_t id, const Payload& payload = {}) {
  std::string out;
  const auto size = payload.bytes.size() + 1;
  out.push_back(static_cast<char>(size & 0xFF));
  out.push_back(static_cast<char>(size >> 8));
  out.push_back(static_cast<char>(id));
  return out + payload.bytes;
}

inline std::string navigation(std::uint32_t tab, std::uint32_t index, std::string_view url, std::string_view title) {
  return command(6, Payload().u32(0).u32(tab).u32(index).str(url).str16(title));
}

}  // namespace formats::testsupport
