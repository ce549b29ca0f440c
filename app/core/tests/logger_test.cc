#include "quill/core/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/manual_scheduler.h"
#include "quill/support/console.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TZ", "UTC", 1), tzset(); }

  std::unique_ptr<Logger> makeLogger() {
    return std::make_unique<Logger>(dir.path() / "Quillmate" / "Logs", scheduler, queue, console);
  }
  std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  qmtest::TempDir dir;
  // 2026-01-01 23:59:59.5 UTC
  base::ManualScheduler scheduler{base::ManualScheduler::defaultStart() + std::chrono::hours(24) -
                                  std::chrono::milliseconds(500)};
  std::shared_ptr<base::Executor> queue = scheduler.makeQueue("com.sayline.logger");
  std::ostringstream out;
  Console console{nullptr, out};
};

TEST_F(LoggerTest, AppendsLinesOnItsQueueToThePrivateFileOfItsFirstDay) {
  auto logger = makeLogger();
  const auto path = logger->logFileURL();
  EXPECT_EQ(path, dir.path() / "Quillmate" / "Logs" / "sayline_2026-01-01.log");
  EXPECT_NE(out.str().find("📝 Log file location: " + path.string()), std::string::npos);

  logger->log("focused field found", "SUCCESS");
  EXPECT_NE(out.str().find("✅ [2026-01-01 23:59:59.500] [SUCCESS] focused field found\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));  // the append waits for the queue
  scheduler.runUntilIdle();

  scheduler.advance(std::chrono::seconds(1));  // past midnight: still the first day's file
  logger->log("\n\n", "INFO");
  logger->log("odd level", "Info");
  scheduler.runUntilIdle();
  EXPECT_EQ(contents(path),
            "[2026-01-01 23:59:59.500] [SUCCESS] focused field found\n"
            "[2026-01-02 00:00:00.500] [INFO] \n\n\n"
            "[2026-01-02 00:00:00.500] [Info] odd level\n");
  EXPECT_NE(out.str().find("📝 [2026-01-02 00:00:00.500] [Info] odd level"), std::string::npos);

  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LoggerTest, NeverTruncatesAndNeverFollowsALink) {
  auto logger = makeLogger();
  const auto path = logger->logFileURL();
  { std::ofstream(path) << "earlier line\n"; }
  logger->log("next", "WARNING");
  scheduler.runUntilIdle();
  EXPECT_EQ(contents(path), "earlier line\n[2026-01-01 23:59:59.500] [WARNING] next\n");

  const auto target = dir.path() / "target";
  { std::ofstream(target) << "keep"; }
  std::filesystem::remove(path);
  std::filesystem::create_symlink(target, path);
  logger->log("through a link", "ERROR");
  scheduler.runUntilIdle();
  EXPECT_EQ(contents(target), "keep");
  EXPECT_NE(out.str().find("❌ [2026-01-01 23:59:59.500] [ERROR] through a link"), std::string::npos);
}

TEST_F(LoggerTest, LinesQueuedAfterTheLoggerIsGoneAreDropped) {
  auto logger = makeLogger();
  const auto path = logger->logFileURL();
  logger->log("late", "INFO");
  logger.reset();
  scheduler.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace quill
