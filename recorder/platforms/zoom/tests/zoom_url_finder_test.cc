// The meeting-link finder over real folders: where it looks, which memlog it
// reads, how much of a large one, what it logs (never a password), that a
// search leaves the client's files as they were, and what the clean-up
// deletes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "capture_test_support.h"
#include "plenum/zoom/zoom_url_finder.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

const auto kNow = base::SystemTime(std::chrono::seconds(1768478400));  // 01/15/2026 12:00:00 UTC

std::string line(const std::string& time, const std::string& text) {
  return "01/15/2026 " + time + "\t[4021:4021]\t#zWebService##|#|17#| " + text + "\n";
}

class ZoomUrlFinderTest : public ::testing::Test {
 protected:
  ZoomUrlFinderTest() : scheduler_(kNow) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  ZoomUrlFinder finder(std::uint64_t tailBytes = ZoomUrlFinder::kDefaultTailBytes) {
    return ZoomUrlFinder({home_.path(), scene_.logger("ZoomUrlFinder"), &scheduler_, false, tailBytes});
  }
  fs::path logs() const { return home_.path() / ".zoom" / "logs"; }
  // Writes a memlog with the given modification time (seconds after 2026).
  fs::path memlog(const fs::path& folder, const std::string& name, const std::string& text, long modified) {
    fs::create_directories(folder);
    const auto path = folder / name;
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    struct utimbuf times{1767225600 + modified, 1767225600 + modified};
    ::utime(path.c_str(), &times);
    return path;
  }
  std::vector<std::string> lines() const { return scene_.lines("ZoomUrlFinder"); }

  test::CaptureScene scene_;
  base::ManualScheduler scheduler_;
  qmtest::TempDir home_;
};

TEST_F(ZoomUrlFinderTest, WithoutTheClientsLogFolderItIsUnavailable) {
  auto f = finder();
  EXPECT_FALSE(f.available());
  EXPECT_EQ(f.findLatestZoomMeetingUrl(), std::nullopt);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "I Zoom log folder not found (checked [\"" + logs().string() + "\", \"" +
                            (home_.path() / ".var/app/us.zoom.Zoom/.zoom/logs").string() +
                            "\"]); meeting links are unavailable");

  // The Flatpak build's folder counts too.
  fs::create_directories(home_.path() / ".var/app/us.zoom.Zoom/.zoom/logs");
  EXPECT_TRUE(finder().available());
}

TEST_F(ZoomUrlFinderTest, WithoutAMemlogItSaysWhereItLookedAndWhatTheSettingSays) {
  fs::create_directories(logs());
  EXPECT_EQ(finder().findLatestZoomMeetingUrl(), std::nullopt);
  const std::string looked = "I No Zoom memlog found. home: " + home_.path().string() + " sandboxed: false dirsChecked: [\"" +
                             logs().string() + "\", \"" + (logs() / "MemLog").string() + "\"]";
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         looked, "I zoomus.conf not found at " + (home_.path() / ".config/zoomus.conf").string()}));

  home_.write(".config/zoomus.conf", "[General]\nenable.memlog.file=true\r\n");
  EXPECT_EQ(finder().findLatestZoomMeetingUrl(), std::nullopt);
  EXPECT_EQ(lines().back(), "I zoomus.conf present; enable.memlog.file = \"true\"");
}

TEST_F(ZoomUrlFinderTest, ReadsTheNewestMemlogAndLogsTheSelectionOnce) {
  memlog(logs(), "zoom_ts_memlog_old.log", line("11:00:00:000", "/j/111?pwd=old"), 10);
  memlog(logs() / "MemLog", "zoom_ts_memlog_new.log",
         line("11:59:00:000", "https://marketplace.zoom.us/zapps/meeting/123/launcher") +
             "https://us02web.zoom.us/j/123?pwd=Secret.Pass-9\n",
         20);
  memlog(logs(), "zoom_ts_memlog_newer.txt", line("11:59:59:000", "/j/999?pwd=x"), 30);  // not a memlog name
  memlog(logs(), ".zoom_ts_memlog_hidden.log", line("11:59:59:000", "/j/998?pwd=x"), 30);

  auto f = finder();
  EXPECT_EQ(f.findLatestZoomMeetingUrl(), "https://us02web.zoom.us/j/123?pwd=Secret.Pass-9");
  EXPECT_EQ(f.findLatestZoomMeetingUrl(), "https://us02web.zoom.us/j/123?pwd=Secret.Pass-9");
  EXPECT_EQ(scene_.count("ZoomUrlFinder", "I Zoom URL signal selected: signal=old_style_matching_marketplace "
                                          "meeting_id=123 memlog=zoom_ts_memlog_new.log "
                                          "signal_timestamp=01/15/2026 11:59:00:000 staleness=stale_1m"),
            1u);
  EXPECT_EQ(scene_.count("ZoomUrlFinder", "I Found matching old-style URL with password for meeting 123"), 2u);
  for (const auto& l : lines()) EXPECT_EQ(l.find("Secret"), std::string::npos) << l;
  // Nothing of the client's was removed.
  EXPECT_TRUE(fs::exists(logs() / "zoom_ts_memlog_old.log"));
}

TEST_F(ZoomUrlFinderTest, EquallyNewMemlogsGoByListingOrder) {
  memlog(logs(), "zoom_ts_memlog_a.log", line("11:59:00:000", "/j/1?pwd=a"), 10);
  memlog(logs() / "MemLog", "zoom_ts_memlog_b.log", line("11:59:00:000", "/j/2?pwd=b"), 10);
  EXPECT_EQ(finder().findLatestZoomMeetingUrl(), "https://zoom.us/j/1?pwd=a");
}

TEST_F(ZoomUrlFinderTest, OnlyTheTailOfALargeMemlogIsRead) {
  const std::string early = line("10:00:00:000", "/j/111?pwd=early");
  std::string filler;
  while (filler.size() < (3u << 20)) filler += line("10:30:00:000", "noise noise noise noise noise noise");
  const std::string late = line("11:00:00:000", "/conf/r?mn=222");
  memlog(logs(), "zoom_ts_memlog.log", early + filler + late, 10);
  EXPECT_EQ(finder(1u << 20).findLatestZoomMeetingUrl(), "https://zoom.us/j/222/");
  EXPECT_TRUE(scene_.logged("ZoomUrlFinder", "I Zoom memlog zoom_ts_memlog.log is 3 MB; parsing last 1 MB only"));

  // Evidence only in the part left unread is not found.
  memlog(logs(), "zoom_ts_memlog.log", early + filler, 20);
  EXPECT_EQ(finder(1u << 20).findLatestZoomMeetingUrl(), std::nullopt);
  EXPECT_EQ(lines().back(), "E No raw join pattern found in zoom_ts_memlog.log");
}

TEST_F(ZoomUrlFinderTest, UntrustedEntriesAreRefusedOrLeftOut) {
  fs::create_directories(logs() / "zoom_ts_memlog_folder.log");  // a folder is no memlog
  const auto target = memlog(home_.path(), "elsewhere.log", line("11:59:00:000", "/j/7?pwd=z"), 5);
  fs::create_symlink(target, logs() / "zoom_ts_memlog_link.log");
  EXPECT_EQ(finder().findLatestZoomMeetingUrl(), std::nullopt);
  ASSERT_FALSE(lines().empty());
  EXPECT_EQ(lines().back().rfind("E Couldn't read zoom memlog! ", 0), 0u) << lines().back();

  // An upper-case launcher cannot be read; it is logged without its query.
  memlog(logs(), "zoom_ts_memlog.log",
         line("11:59:00:000", "HTTPS://MARKETPLACE.ZOOM.US/ZAPPS/MEETING/123/LAUNCHER"), 100);
  EXPECT_EQ(finder().findLatestZoomMeetingUrl(), std::nullopt);
  EXPECT_TRUE(scene_.logged("ZoomUrlFinder",
                            "E Couldn't parse meeting ID from: HTTPS://MARKETPLACE.ZOOM.US/ZAPPS/MEETING/123/LAUNCHER"));
}

TEST_F(ZoomUrlFinderTest, StaleEvidenceIsLoggedAndNotReturned) {
  memlog(logs(), "zoom_ts_memlog.log", "01/14/2026 01:00:00:000\t[1:1]\t#x##|#|1#| /j/111?pwd=old\n", 10);
  EXPECT_EQ(finder().findLatestZoomMeetingUrl(), std::nullopt);
  EXPECT_TRUE(scene_.logged("ZoomUrlFinder", "I Ignoring stale Zoom URL signal=raw_join meeting_id=111 "
                                             "signal_timestamp=01/14/2026 01:00:00:000"));
}

TEST_F(ZoomUrlFinderTest, TheCleanUpKeepsTheNewestMemlogsOnly) {
  EXPECT_EQ(finder().deleteOldZoomMemlogs(), 0u);  // no log folder
  memlog(logs(), "zoom_ts_memlog_a.log", "", 10);
  memlog(logs() / "MemLog", "zoom_ts_memlog_b.log", "", 20);
  memlog(logs(), "zoom_ts_memlog_c.log", "", 30);
  memlog(logs(), "zoom_other.log", "", 5);  // not a memlog
  EXPECT_EQ(finder().deleteOldZoomMemlogs(), 2u);
  EXPECT_EQ(lines().back(), "I Deleted 2 old Zoom memlog(s); kept zoom_ts_memlog_c.log");
  EXPECT_FALSE(fs::exists(logs() / "zoom_ts_memlog_a.log"));
  EXPECT_FALSE(fs::exists(logs() / "MemLog" / "zoom_ts_memlog_b.log"));
  EXPECT_TRUE(fs::exists(logs() / "zoom_ts_memlog_c.log"));
  EXPECT_TRUE(fs::exists(logs() / "zoom_other.log"));

  // Equally new memlogs both stay, and nothing is logged.
  memlog(logs() / "MemLog", "zoom_ts_memlog_d.log", "", 30);
  const auto logged = lines().size();
  EXPECT_EQ(finder().deleteOldZoomMemlogs(), 0u);
  EXPECT_TRUE(fs::exists(logs() / "zoom_ts_memlog_c.log"));
  EXPECT_TRUE(fs::exists(logs() / "MemLog" / "zoom_ts_memlog_d.log"));
  EXPECT_EQ(lines().size(), logged);
}

}  // namespace
}  // namespace plenum
