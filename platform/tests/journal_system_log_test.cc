#include "platform/native/journal_system_log.h"

#include <gtest/gtest.h>
#include <systemd/sd-journal.h>

#include <filesystem>
#include <random>

namespace platform::native {
namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

TEST(JournalSystemLog, EntriesCarryPriorityIdentifierSubsystemAndCategory) {
  EXPECT_EQ(JournalSystemLog::fields("quillmate", LogLevel::warning, "com.quillmate.app", "AppState",
                                     "line one\nline two"),
            (std::vector<std::string>{"MESSAGE=line one\nline two", "PRIORITY=4",
                                      "SYSLOG_IDENTIFIER=quillmate", "SUBSYSTEM=com.quillmate.app",
                                      "CATEGORY=AppState"}));
  const std::pair<LogLevel, int> priorities[] = {{LogLevel::debug, 7},  {LogLevel::info, 6},
                                                 {LogLevel::notice, 5}, {LogLevel::warning, 4},
                                                 {LogLevel::error, 3},  {LogLevel::fault, 2}};
  for (auto [level, priority] : priorities) EXPECT_EQ(JournalSystemLog::priority(level), priority);
}

TEST(JournalSystemLog, WithoutAJournalWarningsAndWorseGoToStandardError) {
  if (std::filesystem::exists(kJournalSocket)) GTEST_SKIP() << "journald runs here";
  JournalSystemLog log("qmtest");
  testing::internal::CaptureStderr();
  log.write(LogLevel::info, "platform", "Test", "routine");
  log.write(LogLevel::error, "platform", "Test", "no journal here");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "qmtest[platform:Test] error: no journal here\n");
}

TEST(JournalSystemLog, WritesReachTheJournal) {
  if (!std::filesystem::exists(kJournalSocket)) {
    GTEST_SKIP() << "no journald socket at " << kJournalSocket << " (no systemd journal on this machine)";
  }
  std::string marker = "qmtest-" + std::to_string(std::random_device()());
  JournalSystemLog("qmtest").write(LogLevel::notice, "platform", "Test", marker);

  sd_journal* journal = nullptr;
  ASSERT_GE(sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY), 0);
  std::string match = "MESSAGE=" + marker;
  ASSERT_GE(sd_journal_add_match(journal, match.data(), match.size()), 0);
  bool found = false;
  // journald stores the entry shortly after accepting it.
  for (int attempt = 0; attempt < 50 && !found; ++attempt) {
    sd_journal_wait(journal, 100000);
    found = sd_journal_next(journal) > 0;
  }
  ASSERT_TRUE(found);
  const void* data = nullptr;
  size_t length = 0;
  ASSERT_GE(sd_journal_get_data(journal, "CATEGORY", &data, &length), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(data), length), "CATEGORY=Test");
  sd_journal_close(journal);
}

}  // namespace
}  // namespace platform::native
