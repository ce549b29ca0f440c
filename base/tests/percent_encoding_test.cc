#include "base/percent_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncodingTest, KeepsUnreservedAndTheGivenCharactersAndEncodesEveryOtherByte) {
  const struct {
    std::string_view text;
    std::string_view alsoKept;
    std::string_view expected;
  } cases[] = {
      {"Az09-._~", "", "Az09-._~"},
      {"a b/c?d#e&f=g", "", "a%20b%2Fc%3Fd%23e%26f%3Dg"},
      {"a/b:c", "/:", "a/b:c"},
      {"caf\xC3\xA9", "", "caf%C3%A9"},
      {std::string_view("\0%", 2), "", "%00%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::percentEncode(c.text, c.alsoKept), c.expected) << c.text;
}

TEST(PercentEncodingTest, APathSegmentCanNeverBeADotSegment) {
  EXPECT_EQ(base::percentEncodePathSegment("."), "%2E");
  EXPECT_EQ(base::percentEncodePathSegment(".."), "%2E%2E");
  EXPECT_EQ(base::percentEncodePathSegment("..."), "...");
  EXPECT_EQ(base::percentEncodePathSegment("a/../b"), "a%2F..%2Fb");
}

}  // namespace
