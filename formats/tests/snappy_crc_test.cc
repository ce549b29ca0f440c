// CRC-32C against published values, and our Snappy decompressor against
// libsnappy: blocks libsnappy writes decompress to the same bytes, damaged
// blocks are refused exactly when libsnappy refuses them, and the limits of
// the block format are enforced.

#include <gtest/gtest.h>
#include <snappy.h>

#include <random>
#include <string>

#include "formats/crc32c.h"
#include "formats/snappy.h"
#include "leveldb_test_support.h"

namespace formats {
namespace {

TEST(Crc32c, MatchesPublishedValues) {
  EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(crc32c(std::string(32, '\0')), 0x8A9136AAu);
  EXPECT_EQ(crc32c(std::string(32, '\xff')), 0x62A8AB43u);
  std::string ascending;
  for (int i = 0; i < 32; ++i) ascending.push_back(static_cast<char>(i));
  EXPECT_EQ(crc32c(ascending), 0x46DD794Eu);
  EXPECT_EQ(crc32c(""), 0u);
}

TEST(Crc32c, ExtendsAndMasksConsistently) {
  const std::string text = "hello world, and some more bytes to cross a word boundary";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(crc32cExtend(crc32c(text.substr(0, cut)), text.substr(cut)), crc32c(text)) << cut;
  }
  const std::uint32_t crc = crc32c("foo");
  EXPECT_NE(maskCrc32c(crc), crc);
  EXPECT_EQ(unmaskCrc32c(maskCrc32c(crc)), crc);
  EXPECT_EQ(unmaskCrc32c(unmaskCrc32c(maskCrc32c(maskCrc32c(crc)))), crc);
}

std::string sample(std::mt19937& rng, std::size_t size, int kind) {
  std::string out;
  out.reserve(size);
  const std::string words[] = {"meeting", "\"url\":", "https://", "0000", "\xce\xbb", "{}", "title"};
  while (out.size() < size) {
    switch (kind) {
      case 0: out.push_back(static_cast<char>(rng())); break;            // incompressible
      case 1: out += words[rng() % 7]; break;                            // text-like
      case 2: out.append(1 + rng() % 300, static_cast<char>(rng())); break;  // long runs
      default: out += (rng() % 4 == 0) ? std::string(1, static_cast<char>(rng())) : words[rng() % 3];
    }
  }
  out.resize(size);
  return out;
}

TEST(Snappy, DecompressesWhatLibsnappyCompresses) {
  std::mt19937 rng(7);
  for (std::size_t size : {0, 1, 59, 60, 61, 255, 256, 65535, 65536, 65537, 300000, 2000000}) {
    for (int kind = 0; kind < 4; ++kind) {
      const std::string input = sample(rng, size, kind);
      std::string compressed;
      snappy::Compress(input.data(), input.size(), &compressed);
      std::string out;
      ASSERT_EQ(snappyDecompress(compressed, out), SnappyStatus::ok) << size << " " << kind;
      EXPECT_EQ(out, input) << size << " " << kind;
      EXPECT_EQ(snappyUncompressedLength(compressed), input.size());
    }
  }
}

TEST(Snappy, RefusesDamagedBlocksExactlyWhenLibsnappyDoes) {
  std::mt19937 rng(11);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string input = sample(rng, 1 + rng() % 4000, round % 4);
    std::string block;
    snappy::Compress(input.data(), input.size(), &block);
    for (int flips = 1 + rng() % 3; flips > 0; --flips) block[rng() % block.size()] ^= static_cast<char>(1 + rng() % 255);
    if (rng() % 4 == 0) block.resize(rng() % block.size());
    std::string theirs;
    const bool theyAccept = snappy::Uncompress(block.data(), block.size(), &theirs);
    std::string ours;
    const bool weAccept = snappyDecompress(block, ours) == SnappyStatus::ok;
    ASSERT_EQ(weAccept, theyAccept) << "round " << round;
    if (weAccept) {
      ASSERT_EQ(ours, theirs) << "round " << round;
    }
    refused += weAccept ? 0 : 1;
  }
  EXPECT_GT(refused, 1000);  // the mutations do exercise the refusals
}

std::string header(std::uint64_t length) {
  std::string out;
  testsupport::putVarint(out, length);
  return out;
}

TEST(Snappy, EnforcesTheBlockFormatsLimits) {
  struct Case {
    const char* name;
    std::string block;
    SnappyStatus status;
    std::string output;
  };
  const std::string literalA = std::string(1, '\x00') + "a";  // 1-byte literal "a"
  const Case cases[] = {
      {"empty input", "", SnappyStatus::badLength, ""},
      {"over-long length varint", std::string(9, '\x80') + "\x01", SnappyStatus::badLength, ""},
      {"declared above 64 MiB", header(67108865) + literalA, SnappyStatus::tooLarge, ""},
      {"copy offset 0", header(5) + literalA + std::string("\x01\x00", 2), SnappyStatus::badOffset, ""},
      {"copy before the output start", header(6) + literalA + "\x01\x02", SnappyStatus::badOffset, ""},
      {"overlapping copy", header(11) + literalA + "\x19\x01", SnappyStatus::ok, std::string(11, 'a')},
      {"copy past the declared length", header(4) + literalA + "\x19\x01", SnappyStatus::overflow, ""},
      {"literal past the declared length", header(1) + std::string(1, '\x04') + "ab", SnappyStatus::overflow, ""},
      {"literal cut off", header(3) + std::string(1, '\x08') + "ab", SnappyStatus::truncated, ""},
      {"literal length bytes cut off", header(10) + "\xf0", SnappyStatus::truncated, ""},
      {"copy offset bytes cut off", header(6) + literalA + "\x02\x01", SnappyStatus::truncated, ""},
      {"output short of the declared length", header(3) + literalA, SnappyStatus::lengthMismatch, ""},
      {"a length the elements cannot reach", header(60000000) + literalA, SnappyStatus::lengthMismatch, ""},
      {"4-byte offset copy", header(5) + literalA + std::string("\x0f\x01\x00\x00\x00", 5), SnappyStatus::ok,
       "aaaaa"},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(snappyDecompress(c.block, out), c.status) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

TEST(Snappy, AcceptsExactlyTheLargestDeclaredLength) {
  const std::string input(67108864, 'q');
  std::string block;
  snappy::Compress(input.data(), input.size(), &block);
  std::string out;
  ASSERT_EQ(snappyDecompress(block, out), SnappyStatus::ok);
  EXPECT_EQ(out.size(), input.size());
  EXPECT_EQ(snappyDecompress(block, out, 67108863), SnappyStatus::tooLarge);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace formats
