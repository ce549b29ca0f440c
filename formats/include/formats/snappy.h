#pragma once
// Decompression of raw Snappy blocks (the block format, without the framing
// of Snappy's stream format), as LevelDB tables and browser-compressed
// IndexedDB values hold them.
//
// The block starts with its uncompressed length as a varint (at most 9
// bytes); a length above the caller's limit, or more than the block's
// elements could produce, is refused before anything is allocated. Every literal and copy is checked against the input left and
// the room left in the output before a byte is written, and a copy must
// reach back into bytes already produced. The output must come out at
// exactly the declared length. Pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

// The largest uncompressed length accepted unless the caller says otherwise.
inline constexpr std::uint64_t kSnappyDefaultMaxLength = 64ull << 20;

enum class SnappyStatus {
  ok,
  badLength,       // the length varint is missing or longer than 9 bytes
  tooLarge,        // the declared length is above the limit
  truncated,       // an element's length, offset or literal bytes are cut off
  badOffset,       // a copy with offset 0 or reaching before the output's start
  overflow,        // an element would write past the declared length
  lengthMismatch,  // the input ended before the declared length was produced
};

std::string_view toString(SnappyStatus status);

// The declared uncompressed length of a block, when it decodes.
std::optional<std::uint64_t> snappyUncompressedLength(std::string_view block);

// Decompresses into `out` (replacing its contents).
SnappyStatus snappyDecompress(std::string_view block, std::string& out,
                              std::uint64_t maxLength = kSnappyDefaultMaxLength);

// Decompresses into a buffer the caller sized with snappyUncompressedLength:
// `capacity` must equal the declared length, else lengthMismatch or overflow.
SnappyStatus snappyDecompressTo(std::string_view block, char* out, std::size_t capacity);

}  // namespace formats
