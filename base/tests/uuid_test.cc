#include "base/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>

namespace {

TEST(UuidTest, RandomIsVersion4InUpperCaseHyphenatedText) {
  const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::unordered_set<base::Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    base::Uuid id = base::Uuid::random();
    EXPECT_TRUE(std::regex_match(id.toString(), format)) << id.toString();
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id.toString();
  }
}

TEST(UuidTest, ParsesAnyCaseAndRoundTrips) {
  auto lower = base::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  auto upper = base::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(std::hash<base::Uuid>{}(*lower), std::hash<base::Uuid>{}(*upper));
  EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(lower->bytes()[0], 0xE6);
  EXPECT_EQ(lower->bytes()[15], 0x5F);

  base::Uuid random = base::Uuid::random();
  EXPECT_EQ(base::Uuid::parse(random.toString()), random);
  EXPECT_TRUE(base::Uuid().isNil());
  EXPECT_EQ(base::Uuid().toString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, RejectsMalformedText) {
  for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                           "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
                           "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                           "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ", "E621E1F8-C36C-495A-93F-C0C247A3E6E5F"}) {
    EXPECT_EQ(base::Uuid::parse(text), std::nullopt) << text;
  }
}

}  // namespace
