// The Zoom client's settings file: the memory-log switch set with every
// other line kept, the file replaced atomically and only when the switch
// changes, nothing created where the client never ran, links refused.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture_test_support.h"
#include "plenum/zoom/zoom_settings_file.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

std::string fixture() {
  std::ifstream in("tests/fixtures/zoomus.conf", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ZoomSettingsFile, TheSwitchIsSetInItsSectionWithEveryOtherLineKept) {
  const std::string conf = fixture();
  ASSERT_NE(conf.find("\nenable.memlog.file=false\n"), std::string::npos);
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {conf, replaced(conf, "enable.memlog.file=false", "enable.memlog.file=true")},
      // No such line: first in the General section, in the file's line endings.
      {replaced(conf, "enable.memlog.file=false\n", ""),
       replaced(replaced(conf, "enable.memlog.file=false\n", ""), "[General]\n",
                "[General]\nenable.memlog.file=true\n")},
      {"[General]\r\na=1\r\n", "[General]\r\nenable.memlog.file=true\r\na=1\r\n"},
      {"[General]", "[General]\nenable.memlog.file=true\n"},
      // Without a General section, before the first line (where its keys go).
      {"[Other]\nb=2\n", "enable.memlog.file=true\n[Other]\nb=2\n"},
      {"", "enable.memlog.file=true\n"},
      // Only the key itself counts, not a longer one.
      {"[General]\nenable.memlog.file.old=1\n", "[General]\nenable.memlog.file=true\nenable.memlog.file.old=1\n"},
  };
  for (const auto& c : cases) {
    const auto edited = withZoomSetting(c.text, kZoomMemlogSwitch, "true");
    EXPECT_EQ(edited, c.expected) << c.text;
    EXPECT_EQ(zoomSetting(edited, kZoomMemlogSwitch), "true") << c.text;
  }
  EXPECT_EQ(zoomSetting("[General]\r\nenable.memlog.file=1\r\n", kZoomMemlogSwitch), "1");
  EXPECT_EQ(zoomSetting("enable.memlog.files=true\n", kZoomMemlogSwitch), std::nullopt);
}

class EnableZoomMemlogTest : public ::testing::Test {
 protected:
  bool enable() { return enableZoomMemlog(home_.path(), scene_.logger("ZoomRecorder")); }
  fs::path settings() const { return home_.path() / ".config" / "zoomus.conf"; }
  struct stat status() const {
    struct stat result{};
    ::lstat(settings().c_str(), &result);
    return result;
  }
  std::vector<std::string> lines() const { return scene_.lines("ZoomRecorder"); }

  test::CaptureScene scene_;
  qmtest::TempDir home_;
};

TEST_F(EnableZoomMemlogTest, TheClientsFileIsReplacedAtomicallyOnlyWhenTheSwitchChanges) {
  home_.write(".config/zoomus.conf", fixture());
  ::chmod(settings().c_str(), 0640);
  const auto before = status();

  EXPECT_TRUE(enable());
  EXPECT_EQ(lines(), std::vector<std::string>{"I Set Zoom memlog preference"});
  EXPECT_EQ(home_.read(".config/zoomus.conf"), replaced(fixture(), "memlog.file=false", "memlog.file=true"));
  const auto after = status();
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  std::vector<fs::path> entries{fs::directory_iterator(home_.path() / ".config"), fs::directory_iterator()};
  EXPECT_EQ(entries, std::vector<fs::path>{settings()});  // no temporary file left behind

  // Already on: the file is left as it is.
  EXPECT_TRUE(enable());
  EXPECT_EQ(status().st_ino, after.st_ino);
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines().back(), "I Set Zoom memlog preference");
}

TEST_F(EnableZoomMemlogTest, NothingIsCreatedWhereTheClientNeverRanAndALinkIsRefused) {
  EXPECT_FALSE(enable());
  EXPECT_FALSE(fs::exists(home_.path() / ".config"));
  EXPECT_EQ(lines(), std::vector<std::string>{"E Error setting Zoom memlog preference: Zoom's settings file " +
                                              settings().string() + " does not exist"});

  const auto elsewhere = home_.write("elsewhere.conf", "[General]\n");
  fs::create_directories(settings().parent_path());
  fs::create_symlink(elsewhere, settings());
  EXPECT_FALSE(enable());
  EXPECT_EQ(lines().back().rfind("E Error setting Zoom memlog preference: open " + settings().string(), 0), 0u)
      << lines().back();
  EXPECT_EQ(home_.read("elsewhere.conf"), "[General]\n");
  EXPECT_TRUE(fs::is_symlink(settings()));
}

}  // namespace
}  // namespace plenum
