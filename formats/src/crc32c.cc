#include "formats/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace formats {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;
constexpr std::uint32_t kMaskDelta = 0xA282EAD8u;

const std::array<std::uint32_t, 256>& table() {
  static const std::array<std::uint32_t, 256> entries = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
      t[i] = crc;
    }
    return t;
  }();
  return entries;
}

// `state` is the running register (before the final complement).
std::uint32_t extendByTable(std::uint32_t state, const unsigned char* p, std::size_t n) {
  const auto& t = table();
  for (std::size_t i = 0; i < n; ++i) state = (state >> 8) ^ t[(state ^ p[i]) & 0xFFu];
  return state;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t extendByInstruction(std::uint32_t state,
                                                                   const unsigned char* p,
                                                                   std::size_t n) {
  std::uint64_t wide = state;
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    wide = _mm_crc32_u64(wide, word);
    p += 8;
    n -= 8;
  }
  auto narrow = static_cast<std::uint32_t>(wide);
  while (n > 0) {
    narrow = _mm_crc32_u8(narrow, *p++);
    --n;
  }
  return narrow;
}

bool hasInstruction() {
  static const bool supported = __builtin_cpu_supports("sse4.2");
  return supported;
}
#endif

std::uint32_t extendState(std::uint32_t state, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
#if defined(__x86_64__)
  if (hasInstruction()) return extendByInstruction(state, p, data.size());
#endif
  return extendByTable(state, p, data.size());
}

}  // namespace

std::uint32_t crc32cExtend(std::uint32_t crc, std::string_view data) {
  return ~extendState(~crc, data);
}

std::uint32_t crc32c(std::string_view data) { return crc32cExtend(0, data); }

std::uint32_t maskCrc32c(std::uint32_t crc) { return ((crc >> 15) | (crc << 17)) + kMaskDelta; }

std::uint32_t unmaskCrc32c(std::uint32_t masked) {
  const std::uint32_t rotated = masked - kMaskDelta;
  return (rotated >> 17) | (rotated << 15);
}

}  // namespace formats
