#include "formats/utf16.h"

#include <cstdint>

#include "base/text.h"

namespace formats {
namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendUnit(std::string& out, std::uint16_t unit, ByteOrder order) {
  const auto hi = static_cast<char>(unit >> 8);
  const auto lo = static_cast<char>(unit & 0xFF);
  if (order == ByteOrder::big) {
    out.push_back(hi);
    out.push_back(lo);
  } else {
    out.push_back(lo);
    out.push_back(hi);
  }
}

std::uint32_t decodeUtf8At(std::string_view text, std::size_t& i) {
  const std::size_t n = base::text::utf8SequenceLength(text, i);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  std::uint32_t c;
  if (n == 1) c = b(0);
  else if (n == 2) c = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  else if (n == 3) c = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  else c = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  i += n;
  return c;
}

}  // namespace

std::string utf16ToUtf8(std::string_view bytes, ByteOrder order) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [&](std::size_t k) -> std::uint16_t {
    const auto a = static_cast<std::uint8_t>(bytes[2 * k]);
    const auto b = static_cast<std::uint8_t>(bytes[2 * k + 1]);
    return order == ByteOrder::little ? static_cast<std::uint16_t>(a | (b << 8))
                                      : static_cast<std::uint16_t>((a << 8) | b);
  };
  for (std::size_t k = 0; k < units; ++k) {
    const std::uint16_t u = unitAt(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const std::uint16_t next = unitAt(k + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(out, 0x10000u + ((static_cast<std::uint32_t>(u) - 0xD800u) << 10) + (next - 0xDC00u));
        ++k;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFDu : u);
  }
  return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendUtf8(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string utf8ToUtf16(std::string_view text, ByteOrder order) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t c = decodeUtf8At(text, i);
    if (c >= 0x10000) {
      appendUnit(out, static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)), order);
      appendUnit(out, static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), order);
    } else {
      appendUnit(out, static_cast<std::uint16_t>(c), order);
    }
  }
  return out;
}

}  // namespace formats
