#include "formats/snappy.h"

#include <cstring>

#include "formats/byte_cursor.h"

namespace formats {
namespace {

inline void copy8(char* to, const char* from) {
  std::uint64_t v;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}

// Appends `length` bytes from `offset` bytes back. With at least 8 bytes of
// room past the copy's end, it works in 8-byte steps that may write
// scratch bytes past the end (later elements overwrite them); a short
// offset first repeats its pattern until it spans 8 bytes.
inline char* copyBack(char* op, std::size_t offset, std::size_t length, char* opEnd) {
  const char* from = op - offset;
  char* const end = op + length;
  if (static_cast<std::size_t>(opEnd - end) >= 8) {
    while (op - from < 8) {
      copy8(op, from);
      op += op - from;
      if (op >= end) return end;
    }
    while (op < end) {
      copy8(op, from);
      op += 8;
      from += 8;
    }
    return end;
  }
  while (op < end) *op++ = *from++;
  return end;
}

// Decodes the elements after the length varint into [out, out + capacity).
// Every element is checked against the input left and the room left before
// a byte is written.
SnappyStatus decodeElements(const char* in, const char* inEnd, char* out, std::size_t capacity) {
  char* const base = out;
  char* op = out;
  char* const opEnd = out + capacity;
  while (in < inEnd) {
    const auto tag = static_cast<std::uint8_t>(*in++);
    std::size_t length;
    std::size_t offset;
    switch (tag & 3u) {
      case 0: {  // literal
        length = (tag >> 2) + 1;
        if (length <= 16 && inEnd - in >= 16 && opEnd - op >= 16 &&
            static_cast<std::size_t>(inEnd - in) >= length && static_cast<std::size_t>(opEnd - op) >= length) {
          std::memcpy(op, in, 16);  // a short literal in one fixed-size copy
          in += length;
          op += length;
          continue;
        }
        if (length > 60) {
          const std::size_t lengthBytes = length - 60;
          if (static_cast<std::size_t>(inEnd - in) < lengthBytes) return SnappyStatus::truncated;
          std::uint32_t extra = 0;
          std::memcpy(&extra, in, lengthBytes);
          in += lengthBytes;
          length = static_cast<std::size_t>(extra) + 1;
        }
        if (static_cast<std::size_t>(inEnd - in) < length) return SnappyStatus::truncated;
        if (static_cast<std::size_t>(opEnd - op) < length) return SnappyStatus::overflow;
        std::memcpy(op, in, length);
        in += length;
        op += length;
        continue;
      }
      case 1:
        if (inEnd - in < 1) return SnappyStatus::truncated;
        length = ((tag >> 2) & 7u) + 4;
        offset = (static_cast<std::size_t>(tag >> 5) << 8) | static_cast<std::uint8_t>(*in++);
        break;
      case 2:
        if (inEnd - in < 2) return SnappyStatus::truncated;
        length = (tag >> 2) + 1;
        offset = loadLittle16(in);
        in += 2;
        break;
      default:
        if (inEnd - in < 4) return SnappyStatus::truncated;
        length = (tag >> 2) + 1;
        offset = loadLittle32(in);
        in += 4;
        break;
    }
    if (offset == 0 || offset > static_cast<std::size_t>(op - base)) return SnappyStatus::badOffset;
    if (static_cast<std::size_t>(opEnd - op) < length) return SnappyStatus::overflow;
    op = copyBack(op, offset, length, opEnd);
  }
  return op == opEnd ? SnappyStatus::ok : SnappyStatus::lengthMismatch;
}

// The most a block's elements can produce from `inputBytes` bytes: a copy
// element of 3 bytes yields at most 64.
bool reachable(std::uint64_t length, std::size_t inputBytes) {
  return length <= (static_cast<std::uint64_t>(inputBytes) + 2) / 3 * 64;
}

}  // namespace

std::string_view toString(SnappyStatus status) {
  switch (status) {
    case SnappyStatus::ok: return "ok";
    case SnappyStatus::badLength: return "bad length";
    case SnappyStatus::tooLarge: return "declared length above the limit";
    case SnappyStatus::truncated: return "truncated element";
    case SnappyStatus::badOffset: return "copy offset outside the output";
    case SnappyStatus::overflow: return "element past the declared length";
    case SnappyStatus::lengthMismatch: return "output shorter than the declared length";
  }
  return "unknown";
}

std::optional<std::uint64_t> snappyUncompressedLength(std::string_view block) {
  ByteCursor cursor(block);
  return cursor.readVarint64();
}

SnappyStatus snappyDecompressTo(std::string_view block, char* out, std::size_t capacity) {
  ByteCursor cursor(block);
  const auto length = cursor.readVarint64();
  if (!length) return SnappyStatus::badLength;
  if (*length != capacity) return *length > capacity ? SnappyStatus::overflow : SnappyStatus::lengthMismatch;
  const auto rest = cursor.rest();
  if (!reachable(*length, rest.size())) return SnappyStatus::lengthMismatch;
  return decodeElements(rest.data(), rest.data() + rest.size(), out, capacity);
}

SnappyStatus snappyDecompress(std::string_view block, std::string& out, std::uint64_t maxLength) {
  out.clear();
  ByteCursor cursor(block);
  const auto length = cursor.readVarint64();
  if (!length) return SnappyStatus::badLength;
  if (*length > maxLength) return SnappyStatus::tooLarge;
  const auto rest = cursor.rest();
  // A length the input cannot produce is refused before anything is allocated.
  if (!reachable(*length, rest.size())) return SnappyStatus::lengthMismatch;
  out.resize(static_cast<std::size_t>(*length));
  const auto status = decodeElements(rest.data(), rest.data() + rest.size(), out.data(), out.size());
  if (status != SnappyStatus::ok) out.clear();
  return status;
}

}  // namespace formats
