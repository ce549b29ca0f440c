#include "base/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

base::Regex compiled(std::string_view pattern, base::RegexOptions options = {}, base::RegexLimits limits = {}) {
  auto regex = base::Regex::compile(pattern, options, limits);
  EXPECT_TRUE(regex.ok()) << pattern;
  return std::move(regex).value();
}

std::vector<std::string> texts(const std::vector<base::RegexMatch>& matches) {
  std::vector<std::string> result;
  for (const auto& match : matches) result.push_back(match.text());
  return result;
}

TEST(RegexTest, FindsWithCaptureGroupsAtByteOffsets) {
  auto regex = compiled(R"((?<user>\w+)@(\w+)\.com)");
  const std::string text = "mail: zoë@exämple.com!";
  auto match = regex.find(text);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(), "zoë@exämple.com");
  EXPECT_EQ(match->begin(), 6u);
  EXPECT_EQ(match->end(), 23u);
  EXPECT_EQ(match->group(1), "zoë");
  EXPECT_EQ(match->groups[2], (base::RegexGroup{11, 19, "exämple"}));
  EXPECT_EQ(regex.groupCount(), 2u);
  EXPECT_EQ(regex.groupIndex("user"), 1u);
  EXPECT_EQ(regex.groupIndex("nope"), std::nullopt);

  auto either = compiled("(a)|(b)").find("b");
  ASSERT_TRUE(either);
  EXPECT_EQ(either->groups[1], std::nullopt);
  EXPECT_EQ(either->group(1), "");
  EXPECT_EQ(either->group(2), "b");
  EXPECT_EQ(either->group(7), "");

  EXPECT_FALSE(regex.find("no address here"));
  EXPECT_EQ(compiled(R"(\d+)").find("1 22", 1)->text(), "22");
  EXPECT_FALSE(compiled(R"(\d+)").find("1 22", 99));
}

TEST(RegexTest, FindsAllMatchesAndWholeMatches) {
  EXPECT_EQ(texts(compiled(R"(\d+)").findAll("1 22 x 333")), (std::vector<std::string>{"1", "22", "333"}));
  EXPECT_EQ(compiled("x*").findAll("ab").size(), 3u);  // empty matches advance
  EXPECT_TRUE(compiled(R"(\d+)").fullMatch("123"));
  EXPECT_FALSE(compiled(R"(\d+)").fullMatch("123a"));
}

TEST(RegexTest, HonoursOptions) {
  EXPECT_TRUE(compiled("meet.google.com", {.caseInsensitive = true}).contains("https://MEET.Google.com/abc"));
  EXPECT_FALSE(compiled("meet.google.com").contains("https://MEET.Google.com/abc"));
  EXPECT_EQ(compiled("^b$", {.anchorsMatchLines = true}).find("a\nb\nc")->begin(), 2u);
  EXPECT_FALSE(compiled("^b$").contains("a\nb\nc"));
  EXPECT_TRUE(compiled("a.b", {.dotMatchesLineSeparators = true}).fullMatch("a\nb"));
  EXPECT_FALSE(compiled("a.b").fullMatch("a\nb"));
}

TEST(RegexTest, ReplacesWithGroupReferences) {
  auto regex = compiled(R"((?<user>\w+)@(\w+))");
  EXPECT_EQ(regex.replaceAll("ann@home, bob@work", "$2:${user}").value(), "home:ann, work:bob");
  EXPECT_EQ(regex.replaceAll("ann@home", R"(\$1)").value(), "$1");
  EXPECT_EQ(regex.replaceAll("nothing", "x").value(), "nothing");

  auto bad = regex.replaceAll("ann@home", "$3");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "regex.invalidReplacement");
}

TEST(RegexTest, RejectsInvalidPatterns) {
  for (const char* pattern : {"(", "[a-", "a{2,1}", "(?<1bad>x)"}) {
    auto regex = base::Regex::compile(pattern);
    ASSERT_FALSE(regex.ok()) << pattern;
    EXPECT_EQ(regex.error().code, "regex.invalidPattern");
  }
}

TEST(RegexTest, CatastrophicPatternStopsAtTheLimitAndCountsAsNoMatch) {
  auto regex = compiled("^(a+)+$", {}, {.timeLimit = 10});
  const std::string hostile = std::string(40, 'a') + "!";

  EXPECT_FALSE(regex.find(hostile));
  EXPECT_FALSE(regex.fullMatch(hostile));
  EXPECT_TRUE(regex.findAll(hostile).empty());
  EXPECT_EQ(regex.replaceAll(hostile, "x").value(), hostile);
  EXPECT_EQ(regex.limitHits(), 4u);

  // The pattern stays usable for well-behaved text.
  EXPECT_TRUE(regex.fullMatch("aaaa"));
  EXPECT_EQ(regex.limitHits(), 4u);
}

TEST(RegexTest, DeepBacktrackingStopsAtTheStackLimit) {
  auto regex = compiled("(a|b)*c", {}, {.timeLimit = 0, .stackLimit = 4096});
  const std::string text(100000, 'a');
  EXPECT_FALSE(regex.find(text));
  EXPECT_GE(regex.limitHits(), 1u);
  EXPECT_TRUE(regex.contains("ababc"));
}

TEST(RegexTest, OneCompiledPatternServesManyThreads) {
  const auto regex = compiled(R"((\w+)=(\d+))");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i * 7) + "; ";

  std::vector<std::thread> threads;
  std::vector<size_t> found(8);
  for (size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        auto matches = regex.findAll(text);
        found[t] = matches.size() == 200 && matches[199].group(2) == "1393" ? found[t] + 1 : found[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t count : found) EXPECT_EQ(count, 20u);
}

}  // namespace
