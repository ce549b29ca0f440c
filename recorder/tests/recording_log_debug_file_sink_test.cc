#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "base/manual_scheduler.h"
#include "plenum/logging/recording_log_debug_file_sink.h"
#include "recorder_test_support.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Handed {
  std::string path;
  std::string key;
};

class RecordingLogDebugFileSinkTest : public ::testing::Test {
 protected:
  RecordingLogDebugFileSinkTest() {
    sink_ = RecordingLogDebugFileSink::create(
        time_.makeQueue("RecordingLogDebugFileSinkQueue"), time_, log_.sim.platform.systemLog,
        {[this] { return base::OsResult<fs::path>(runtime_); }, 60s});
  }

  std::string start(const std::string& meetingId) {
    return sink_->startSession(meetingId, [this](const std::string& path, const std::string& key) {
      handed_.push_back({path, key});
    });
  }
  void write(const std::string& message) {
    sink_->write("INFO", message, {});
    time_.runUntilIdle();
  }
  fs::path folder() const { return runtime_ / "plenum-recording-logs"; }
  std::size_t lineLength(std::size_t messageLength) const {
    nlohmann::ordered_json line;
    line["unix_ms"] = 0;
    line["level"] = "INFO";
    line["message"] = std::string(messageLength, 'x');
    line["attributes"] = nlohmann::json::object();
    // unix_ms is the virtual time: 2026-01-01 in milliseconds has 13 digits.
    return line.dump().size() - 1 + 13 + 1;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  base::ManualScheduler time_;
  test::SimLog log_;
  qmtest::TempDir dir_;
  fs::path runtime_ = dir_.path();
  std::shared_ptr<RecordingLogDebugFileSink> sink_;
  std::vector<Handed> handed_;
};

TEST_F(RecordingLogDebugFileSinkTest, WithoutRecordingNothingTouchesTheDisk) {
  write("nobody records");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(RecordingLogDebugFileSinkTest, ChunksAreNamedBySessionAndKeyedByMeeting) {
  const std::string id = start("meet/one: 2 ü");
  write("first line\nwith a break");
  time_.advance(60s);  // the tick rotates the non-empty chunk
  write("second");
  sink_->endSession(id);
  time_.runUntilIdle();

  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_EQ(handed_[0].path, (folder() / (id + "-chunk-00000.jsonl")).string());
  EXPECT_EQ(handed_[0].key, "recording_logs_meet_one__2_ü_chunk_00000.jsonl");
  EXPECT_EQ(handed_[1].key, "recording_logs_meet_one__2_ü_chunk_00001.jsonl");

  const std::string first = contents(handed_[0].path);
  ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
  auto line = nlohmann::json::parse(first);
  EXPECT_EQ(line["message"], "first line\nwith a break");
  EXPECT_EQ(line["level"], "INFO");
  EXPECT_EQ(line["unix_ms"], 1767225600000 + 0);
  EXPECT_EQ(first.rfind("{\"unix_ms\":", 0), 0u);

  struct stat info {};
  ASSERT_EQ(::stat(handed_[0].path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RecordingLogDebugFileSinkTest, RotatesAtExactlyTheSizeLimit) {
  const std::string id = start("m");
  const std::size_t perLine = RecordingLogDebugFileSink::kChunkSizeLimit / 5;  // 1,048,576
  const std::string message(perLine - lineLength(0), 'x');
  ASSERT_EQ(lineLength(message.size()), perLine);

  for (int i = 0; i < 4; ++i) write(message);
  write(message.substr(1));  // one byte short of the limit: no rotation
  EXPECT_TRUE(handed_.empty());
  sink_->endSession(id);
  time_.runUntilIdle();
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(fs::file_size(handed_[0].path), RecordingLogDebugFileSink::kChunkSizeLimit - 1);

  handed_.clear();
  const std::string second = start("m");
  for (int i = 0; i < 5; ++i) write(message);  // exactly 5,242,880 bytes
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(fs::file_size(handed_[0].path), RecordingLogDebugFileSink::kChunkSizeLimit);
  write("next");
  sink_->endSession(second);
  time_.runUntilIdle();
  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_EQ(handed_[1].key, "recording_logs_m_chunk_00001.jsonl");
  EXPECT_EQ(fs::file_size(handed_[1].path), lineLength(4));
}

TEST_F(RecordingLogDebugFileSinkTest, EmptyChunksAreDeletedAndTwoSessionsGetEveryLine) {
  const std::string quiet = start("quiet");
  time_.runUntilIdle();
  sink_->endSession(quiet);
  time_.runUntilIdle();
  EXPECT_TRUE(handed_.empty());
  EXPECT_TRUE(fs::is_empty(folder()));

  const std::string a = start("same");
  const std::string b = start("same");
  write("shared");
  sink_->endSession(a);
  sink_->endSession(b);
  sink_->endSession(b);  // a second end changes nothing
  time_.runUntilIdle();
  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_NE(handed_[0].path, handed_[1].path);
  EXPECT_EQ(handed_[0].key, handed_[1].key);
  EXPECT_EQ(contents(handed_[0].path), contents(handed_[1].path));
  time_.advance(10min);  // the rotation timer went with the last session
  EXPECT_EQ(time_.pendingCount(), 0u);
  EXPECT_EQ(handed_.size(), 2u);
}

// Process names and window titles are bytes on Linux: a line that holds
// some that are not UTF-8 is still written, each ill-formed sequence as
// U+FFFD, in the message, the level and the attributes alike.
TEST_F(RecordingLogDebugFileSinkTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  const struct {
    std::string written;
    std::string expected;
  } cases[] = {
      {"window caf\xc3", "window caf\xef\xbf\xbd"},                 // cut off at the end
      {"\xff title", "\xef\xbf\xbd title"},                        // never a UTF-8 byte
      {"a\xe2\x82z", "a\xef\xbf\xbdz"},                           // a sequence cut short: one replacement
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong form
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"fine \xc3\xbc", "fine \xc3\xbc"},
  };
  const std::string id = start("m");
  for (const auto& c : cases) sink_->write("INFO", c.written, {});
  sink_->write("WARN\x80", "bad level and attributes", {{"process\xfe", "zoom\xff"}, {"title", "ok"}});
  time_.runUntilIdle();
  sink_->endSession(id);
  time_.runUntilIdle();

  ASSERT_EQ(handed_.size(), 1u);
  std::istringstream lines(contents(handed_[0].path));
  std::vector<nlohmann::json> parsed;
  for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(parsed.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(parsed[i]["message"], cases[i].expected) << i;
  EXPECT_EQ(parsed.back()["level"], "WARN\xef\xbf\xbd");
  EXPECT_EQ(parsed.back()["attributes"],
            (nlohmann::json{{"process\xef\xbf\xbd", "zoom\xef\xbf\xbd"}, {"title", "ok"}}));
  EXPECT_TRUE(log_.messages().empty());
}

TEST_F(RecordingLogDebugFileSinkTest, AFolderThatCannotBeMadeDropsTheSession) {
  runtime_ = dir_.path() / "missing" / "deeper";
  const std::string id = start("m");
  write("lost");
  sink_->endSession(id);
  time_.runUntilIdle();
  EXPECT_TRUE(handed_.empty());
  auto messages = log_.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].rfind("failed to create recording log directory: ", 0), 0u);
}

// A real full disk: a small tmpfs in a private mount namespace (needs the
// right to mount, so the test is skipped where it is missing).
TEST_F(RecordingLogDebugFileSinkTest, AFullDiskSilencesTheSessionAndDeletesItsChunk) {
  const fs::path small = dir_.path() / "small";
  fs::create_directory(small);
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  runtime_ = small;
  const std::string id = start("m");
  const std::string big(32 * 1024, 'x');
  for (int i = 0; i < 4; ++i) write(big);
  write("after");
  sink_->endSession(id);
  time_.runUntilIdle();
  ::umount2(small.c_str(), MNT_DETACH);

  EXPECT_TRUE(handed_.empty());
  auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("disabling recording log debug file writes after disk-full exception: ", 0), 0u)
      << messages[0];
}

}  // namespace
}  // namespace plenum
