#pragma once
// CRC-32C (Castagnoli) and the masked form that LevelDB stores beside its
// log records and table blocks.
//
// The result is the standard CRC-32C (reflected polynomial 0x82F63B78,
// initial value and final complement 0xFFFFFFFF). The processor's CRC
// instruction is used where it exists, a table-driven loop elsewhere; both
// give the same value. The table is built once, on first use, thread-safely.
// All functions are pure and thread-safe.

#include <cstdint>
#include <string_view>

namespace formats {

// The CRC-32C of `data`.
std::uint32_t crc32c(std::string_view data);

// The CRC-32C of the concatenation of the data behind `crc` and `data`:
// crc32cExtend(crc32c(a), b) == crc32c(a + b).
std::uint32_t crc32cExtend(std::uint32_t crc, std::string_view data);

// LevelDB's mask: rotate right by 15 bits, then add 0xA282EAD8 (mod 2^32).
// Storing masked checksums keeps the CRC of data that holds CRCs well mixed.
std::uint32_t maskCrc32c(std::uint32_t crc);
std::uint32_t unmaskCrc32c(std::uint32_t masked);

// maskCrc32c(crc32c(data)).
inline std::uint32_t maskedCrc32c(std::string_view data) { return maskCrc32c(crc32c(data)); }

}  // namespace formats
