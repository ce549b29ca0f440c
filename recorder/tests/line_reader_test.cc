#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plenum/core/line_reader.h"

namespace plenum {
namespace {

// What the reader yields for `input` delivered `chunk` bytes a read, each
// line as its text or "<too long>".
std::vector<std::string> readAll(const std::string& input, std::size_t chunk, std::size_t maxLineLength) {
  std::size_t offset = 0;
  LineReader reader(
      [&](char* into, std::size_t capacity) -> ssize_t {
        const std::size_t count = std::min({chunk, capacity, input.size() - offset});
        std::memcpy(into, input.data() + offset, count);
        offset += count;
        return static_cast<ssize_t>(count);
      },
      maxLineLength);
  std::vector<std::string> lines;
  while (auto line = reader.readLine()) lines.emplace_back(line->tooLong ? "<too long>" : line->text);
  return lines;
}

TEST(LineReader, AnOverlongLineIsReportedOnceAndTheRestOfItIsDropped) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string input;
    Lines expected;
  };
  const std::string limit(8, 'x');
  const Case cases[] = {
      {"a\n\nbc\n", {"a", "", "bc"}},
      {"a\nrest", {"a", "rest"}},
      {limit + "\n" + limit, {limit, limit}},
      {limit + "y\nnext\n", {"<too long>", "next"}},
      {std::string(100, 'z') + "\nnext\n", {"<too long>", "next"}},
      {"a\n" + std::string(100, 'z') + "\n\n" + std::string(9, 'z') + "\nb", {"a", "<too long>", "", "<too long>", "b"}},
      // An unterminated over-long rest is dropped at the end of input.
      {"a\n" + std::string(100, 'z'), {"a", "<too long>"}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1u, 3u, 9u, 65536u}) {
      EXPECT_EQ(readAll(c.input, chunk, 8), c.expected) << c.input.substr(0, 20) << " in reads of " << chunk;
    }
  }
}

// Lines longer than a read, between short ones, arrive whole and unchanged
// however the reads cut them.
TEST(LineReader, LongLinesSplitAcrossReadsArriveWhole) {
  std::string longest(LineReader::kMaxLineLength, 'x'), longer(200'000, 'y');
  for (std::size_t i = 0; i < longer.size(); i += 997) longer[i] = static_cast<char>('a' + i % 26);
  const std::string input = "a\n" + longer + "\nb\n\n" + longest + "\n" + longer + "\nend";
  const std::vector<std::string> expected = {"a", longer, "b", "", longest, longer, "end"};
  for (std::size_t chunk : {4093u, 65536u, 65537u, 1u << 21}) {
    EXPECT_EQ(readAll(input, chunk, LineReader::kMaxLineLength), expected) << "in reads of " << chunk;
  }
}

// A line far beyond the limit is never held whole.
TEST(LineReader, HoldsLittleMoreThanTheLimitWhileDroppingAHugeLine) {
  constexpr std::size_t kTotal = 64 * 1024 * 1024;
  std::size_t delivered = 0;
  LineReader reader(
      [&](char* into, std::size_t capacity) -> ssize_t {
        const std::size_t count = std::min(capacity, kTotal - delivered);
        std::memset(into, '[', count);
        delivered += count;
        if (count > 0 && delivered == kTotal) into[count - 1] = '\n';
        return static_cast<ssize_t>(count);
      },
      LineReader::kMaxLineLength);
  auto first = reader.readLine();
  ASSERT_TRUE(first && first->tooLong);
  EXPECT_LE(delivered, LineReader::kMaxLineLength + 65536);
  EXPECT_FALSE(reader.readLine().has_value());
  EXPECT_EQ(delivered, kTotal);
}

}  // namespace
}  // namespace plenum
