// The diagnostic event logger's hand-overs under virtual time, in a private
// folder of the test's own.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "plenum/logging/diagnostic_event_logger.h"
#include "recorder_test_support.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

struct HandOver {
  std::string path;
  std::string key;
  std::string content;  // read at once, as the uploaders do
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DiagnosticEventLoggerTest : public ::testing::Test {
 protected:
  std::shared_ptr<DiagnosticEventLogger> make(std::uint64_t sizeCap = DiagnosticEventLogger::kDefaultSizeCap) {
    auto logger = DiagnosticEventLogger::create(
        {context_, temp_.path(), time_.makeQueue("log"), time_.makeQueue("timer"), std::chrono::seconds(10), sizeCap});
    EXPECT_NE(logger, nullptr);
    return logger;
  }
  DiagnosticEventLogger::Uploader collect() {
    return [this](const std::string& path, const std::string& key) {
      handOvers_.push_back({path, key, readFile(path)});
      std::filesystem::remove(path);  // the core library deletes it after the upload
    };
  }
  std::vector<std::string> types(const std::string& lines) {
    std::vector<std::string> result;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) result.push_back(nlohmann::json::parse(line)["type"]);
    return result;
  }

  qmtest::TempDir temp_;
  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::vector<HandOver> handOvers_;
  int ownerA_ = 0;
  int ownerB_ = 0;
};

TEST_F(DiagnosticEventLoggerTest, EventsWaitForAnUploaderAndEachHandOverCarriesOnlyNewLines) {
  temp_.write("plenum_diagnostic.jsonl", "{\"type\":\"old run\"}\n");
  auto logger = make();
  EXPECT_EQ(readFile(logger->logPath()), "") << "each run starts a fresh log";
  logger->start();
  logger->teamsLinkFound("https://teams.example/meet/1");
  logger->teamsLinkNotFound();
  logger->log(nlohmann::json::array({1}));                       // not an object: dropped
  logger->log({{"type", "bad"}, {"text", std::string("\xff")}});  // not UTF-8: dropped
  logger->teamsLinkNotFound();
  time_.advance(std::chrono::seconds(10));
  EXPECT_TRUE(handOvers_.empty()) << "no uploader yet";

  logger->setUploader(&ownerA_, collect());
  time_.advance(std::chrono::seconds(10));
  ASSERT_EQ(handOvers_.size(), 1u);
  EXPECT_EQ(types(handOvers_[0].content),
            (std::vector<std::string>{"teams_link_found", "teams_link_not_found", "teams_link_not_found"}));
  const auto first = nlohmann::json::parse(handOvers_[0].content.substr(0, handOvers_[0].content.find('\n')));
  EXPECT_EQ(first, (nlohmann::json{{"type", "teams_link_found"}, {"unix_ms", logger->nowMs() - 20000},
                                   {"url", "https://teams.example/meet/1"}}));
  EXPECT_NE(handOvers_[0].content.find(R"(https:\/\/teams.example\/meet\/1)"), std::string::npos);
  EXPECT_EQ(handOvers_[0].key, "diagnostic_events_" + std::to_string(logger->nowMs()) + ".jsonl");

  time_.advance(std::chrono::seconds(10));
  EXPECT_EQ(handOvers_.size(), 1u) << "nothing new, no call";
  logger->teamsLinkNotFound();
  time_.advance(std::chrono::seconds(10));
  ASSERT_EQ(handOvers_.size(), 2u);
  EXPECT_EQ(types(handOvers_[1].content), std::vector<std::string>{"teams_link_not_found"});
  EXPECT_NE(handOvers_[1].key, handOvers_[0].key);
  EXPECT_NE(handOvers_[1].path, handOvers_[0].path) << "a fresh delta file each time";

  logger->shutdown();
  logger->teamsLinkNotFound();
  time_.advance(std::chrono::minutes(1));
  EXPECT_EQ(handOvers_.size(), 2u) << "no tick after shutdown";
  logger->flush();
  time_.runUntilIdle();
  EXPECT_EQ(handOvers_.size(), 3u) << "an explicit flush still hands over";
}

TEST_F(DiagnosticEventLoggerTest, AFailedHandOverLosesNoEvent) {
  auto logger = make();
  logger->setUploader(&ownerA_, collect());
  logger->teamsLinkFound("https://teams.example/meet/1");
  // Something occupies the delta folder's name: the delta file cannot be written.
  temp_.write("plenum_diagnostic_deltas", "not a folder");
  logger->flush();
  time_.runUntilIdle();
  EXPECT_TRUE(handOvers_.empty());
  logger->teamsLinkNotFound();
  std::filesystem::remove(temp_ / "plenum_diagnostic_deltas");
  logger->flush();
  time_.runUntilIdle();
  ASSERT_EQ(handOvers_.size(), 1u);
  EXPECT_EQ(types(handOvers_[0].content), (std::vector<std::string>{"teams_link_found", "teams_link_not_found"}));
  EXPECT_EQ(std::filesystem::status(temp_ / "plenum_diagnostic_deltas").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(DiagnosticEventLoggerTest, OnlyTheInstallingOwnerClearsTheUploader) {
  auto logger = make();
  logger->setUploader(&ownerA_, collect());
  logger->setUploader(&ownerB_, collect());
  logger->clearUploader(&ownerA_);
  logger->teamsLinkNotFound();
  logger->flush();
  time_.runUntilIdle();
  EXPECT_EQ(handOvers_.size(), 1u);
  logger->clearUploader(&ownerB_);
  logger->teamsLinkNotFound();
  logger->flush();
  time_.runUntilIdle();
  EXPECT_EQ(handOvers_.size(), 1u);
}

TEST_F(DiagnosticEventLoggerTest, TheLogIsCompactedAtItsCapKeepingWhatWasNotHandedOver) {
  auto logger = make(400);
  for (int i = 0; i < 4; ++i) logger->teamsLinkFound("https://teams.example/meet/" + std::to_string(i));
  time_.runUntilIdle();
  logger->setUploader(&ownerA_, collect());
  logger->flush();
  time_.runUntilIdle();
  ASSERT_EQ(handOvers_.size(), 1u);
  for (int i = 0; i < 4; ++i) logger->teamsLinkNotFound();
  time_.runUntilIdle();
  EXPECT_LT(std::filesystem::file_size(logger->logPath()), 400u);
  logger->flush();
  time_.runUntilIdle();
  ASSERT_EQ(handOvers_.size(), 2u);
  EXPECT_EQ(types(handOvers_[1].content), std::vector<std::string>(4, "teams_link_not_found"));
}

}  // namespace
}  // namespace plenum
