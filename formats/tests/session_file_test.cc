// Session files replayed into windows, tabs, navigations and groups; torn
// tails and damaged commands.

#include <gtest/gtest.h>

#include "formats/session_file.h"
#include "session_test_support.h"
#include "testing/temp_dir.h"

namespace formats {
namespace {

using testsupport::command;
using testsupport::navigation;
using testsupport::Payload;
using testsupport::snssHeader;

const SessionWindow* windowWithId(const SessionState& state, std::uint32_t id) {
  for (const auto& w : state.windows) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

TEST(SessionFile, ReplaysWindowsTabsNavigationsAndGroups) {
  const std::uint64_t high = 0x0123456789abcdefull;
  const std::uint64_t low = 42;
  const std::string file =
      snssHeader() +
      command(0, Payload().u32(1).u32(10)) + command(2, Payload().u32(10).u32(2)) +
      command(0, Payload().u32(1).u32(11)) + command(2, Payload().u32(11).u32(0)) +
      command(0, Payload().u32(1).u32(12)) + command(2, Payload().u32(12).u32(1)) +
      navigation(10, 1, "https://b.example/", "B") + navigation(10, 0, "https://a.example/", "A") +
      navigation(10, 1, "https://b2.example/", "B2 \xf0\x9f\x98\x80") + command(7, Payload().u32(10).u32(1)) +
      navigation(11, 0, "https://closed.example/", "") + command(16, Payload().u32(11)) +
      navigation(12, 0, "https://grouped.example/", "G") +
      command(25, Payload().u32(12).u32(0).u64(high).u64(low)) +
      command(25, Payload().u32(10).u32(0).u64(0).u64(0)) +
      command(27, Payload().u32(0).u64(high).u64(low).str16("Team")) +
      command(8, Payload().u32(1).u32(1)) + command(20, Payload().u32(1)) +
      navigation(99, 0, "https://orphan.example/", "O") +  // no window: window 0
      command(17, Payload().u32(5)) +                        // a closed window nothing else names
      command(3, Payload().u32(1).u32(2)) + command(200);    // skipped ids, one with an empty payload
  const auto parsed = parseSessionBytes(file);
  ASSERT_TRUE(parsed.ok()) << parsed.error().description();
  const auto& state = *parsed;
  EXPECT_FALSE(state.tornTail);
  ASSERT_EQ(state.windows.size(), 3u);

  const auto* main = windowWithId(state, 1);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->active);
  ASSERT_EQ(main->tabs.size(), 3u);
  // Ordered by index: the closed tab keeps its place and is not counted
  // toward the selected index, so index 1 is the tab after the next.
  EXPECT_EQ(main->tabs[0].id, 11u);
  EXPECT_TRUE(main->tabs[0].deleted);
  EXPECT_EQ(main->tabs[1].id, 12u);
  EXPECT_FALSE(main->tabs[1].active);
  EXPECT_EQ(main->tabs[1].group, "Team");
  EXPECT_EQ(main->tabs[1].groupToken, "0123456789abcdef000000000000002a");
  const auto& tab = main->tabs[2];
  EXPECT_TRUE(tab.active);
  EXPECT_EQ(tab.url, "https://b2.example/");
  EXPECT_EQ(tab.title, "B2 \xf0\x9f\x98\x80");
  ASSERT_EQ(tab.history.size(), 2u);
  EXPECT_EQ(tab.history[0].url, "https://a.example/");
  EXPECT_EQ(tab.groupToken, std::string(32, '0'));  // outside any group
  EXPECT_EQ(tab.group, "");

  const auto* orphanWindow = windowWithId(state, 0);
  ASSERT_NE(orphanWindow, nullptr);
  EXPECT_FALSE(orphanWindow->active);
  ASSERT_EQ(orphanWindow->tabs.size(), 1u);
  EXPECT_EQ(orphanWindow->tabs[0].url, "https://orphan.example/");  // no command 7: index 0
  const auto* closed = windowWithId(state, 5);
  ASSERT_NE(closed, nullptr);
  EXPECT_TRUE(closed->deleted);
  EXPECT_TRUE(closed->tabs.empty());
}

TEST(SessionFile, HeaderChecks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"exactly a header", snssHeader(3), std::nullopt},
      {"version 1", snssHeader(1), std::nullopt},
      {"version 2", snssHeader(2), "Unsupported version 2"},
      {"version 4", snssHeader(4) + "\x01", "Unsupported version 4"},
      {"wrong magic", "SNSX\x03\x00\x00\x00", "Bad SNSS header"},
      {"three bytes", "SNS", "Attempted to read 4 bytes at offset 0, but data size is only 3"},
      {"six bytes", std::string("SNSS\x03\x00", 6), "Attempted to read 4 bytes at offset 4, but data size is only 6"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseSessionBytes(c.bytes);
    if (c.error) {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error().description(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(parsed.ok()) << c.name;
      EXPECT_TRUE(parsed->windows.empty()) << c.name;
    }
  }
}

TEST(SessionFile, ATornTailKeepsWhatReplaysBeforeIt) {
  const std::string before = snssHeader() + command(0, Payload().u32(1).u32(7)) +
                             navigation(7, 0, "https://kept.example/", "Kept");
  const std::string last = navigation(7, 1, "https://torn.example/", "Torn") + command(7, Payload().u32(7).u32(1));
  const std::size_t navigationEnd = navigation(7, 1, "https://torn.example/", "Torn").size();
  for (std::size_t cut = 1; cut < last.size(); ++cut) {
    const auto parsed = parseSessionBytes(before + last.substr(0, cut));
    ASSERT_TRUE(parsed.ok()) << cut;
    ASSERT_EQ(parsed->windows.size(), 1u);
    const auto& tab = parsed->windows[0].tabs.at(0);
    EXPECT_EQ(tab.history.front().url, "https://kept.example/") << cut;
    EXPECT_EQ(parsed->tornTail, cut != navigationEnd) << cut;
    EXPECT_EQ(tab.history.size(), cut < navigationEnd ? 1u : 2u) << cut;
  }
}

TEST(SessionFile, DamagedCommands) {
  const std::string good = snssHeader() + command(0, Payload().u32(1).u32(7)) +
                           navigation(7, 0, "https://good.example/", "Good");
  // A navigation with invalid UTF-8 in its URL is skipped; the rest stays.
  const auto badUrl = parseSessionBytes(good + navigation(7, 1, "https://bad\xff.example/", "Bad") +
                                        command(7, Payload().u32(7).u32(0)));
  ASSERT_TRUE(badUrl.ok());
  EXPECT_EQ(badUrl->skippedCommands, 1u);
  EXPECT_EQ(badUrl->windows.at(0).tabs.at(0).history.size(), 1u);

  struct Case {
    const char* name;
    std::string tail;
    std::string error;
  };
  const Case cases[] = {
      {"size 0", std::string("\x00\x00\x06", 3) + good.substr(8),
       "Attempted to read 1 bytes at offset " + std::to_string(good.size() + 2) + ", but data size is only 0"},
      {"payload too short for a tab id", command(16, Payload{"ab"}),
       "Attempted to read 4 bytes at offset 0, but data size is only 2"},
      {"url length past the payload", command(6, Payload().u32(0).u32(7).u32(0).u32(100)),
       "Attempted to read 100 bytes at offset 16, but data size is only 16"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseSessionBytes(good + c.tail);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error().description(), c.error) << c.name;
  }
}

TEST(SessionFile, ReadsFilesWithinACap) {
  qmtest::TempDir dir;
  const auto path = dir.write("Session_1", snssHeader() + navigation(1, 0, "https://x.example/", "X"));
  EXPECT_TRUE(readSessionFile(path).ok());
  const auto capped = readSessionFile(path, 10);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().kind, SessionError::Kind::readFailed);
  std::filesystem::create_symlink(path, dir / "Session_2");
  EXPECT_FALSE(readSessionFile(dir / "Session_2").ok());
  EXPECT_FALSE(readSessionFile(dir / "Session_3").ok());
}

}  // namespace
}  // namespace formats
