#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/logging/plenum_logger.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

class PlenumLoggerTest : public ::testing::Test {
 protected:
  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ =
      std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::shared_ptr<test::RecordingTelemetry> telemetry_ = std::make_shared<test::RecordingTelemetry>();
};

TEST_F(PlenumLoggerTest, AttributesCarryWindowActiveRecordingsAndElapsedTime) {
  PlenumLogger plain(context_, "PlenumSdk", "ZoomRecorder");
  PlenumLogger perRecording(context_, "PlenumSdk", "KestrelMeetingRecorder", "window-7");

  EXPECT_EQ(plain.attributes(),
            (LogAttributes{{"subsystem", "PlenumSdk"}, {"category", "ZoomRecorder"}, {"active_recordings", "0"}}));
  EXPECT_EQ(perRecording.attributes().at("window_id"), "window-7");

  context_->activeRecordings().increment();
  context_->setRecordingStartTime();
  time_.advance(65900ms);
  EXPECT_EQ(plain.attributes().at("recording_elapsed"), "01:05");
  EXPECT_EQ(plain.attributes().at("active_recordings"), "1");
  time_.advance(2h - 65900ms);
  EXPECT_EQ(plain.attributes().at("recording_elapsed"), "120:00");

  // A new recording start counts from zero again; the value stays after it ends.
  context_->activeRecordings().decrement();
  context_->setRecordingStartTime();
  EXPECT_EQ(plain.attributes().at("recording_elapsed"), "00:00");
}

TEST_F(PlenumLoggerTest, LevelsReachSystemLogAndTelemetry) {
  PlenumLogger logger(context_, "PlenumSdk", "PlenumDesktopSdk");
  logger.info("before telemetry", false);  // no telemetry yet: the system log gets it anyway
  context_->installTelemetryLogger(telemetry_);
  logger.info("host line", false);         // telemetry only
  logger.warn("a warning");
  logger.localDebug("local only");
  logger.infoJoined(1, "a", true, 2.5);

  EXPECT_EQ(log_.messages(), (std::vector<std::string>{"before telemetry", "a warning", "local only", "1 a true 2.5"}));
  auto lines = log_.sim.desktop->logLines();
  EXPECT_EQ(lines[1].level, platform::LogLevel::error);  // warnings go to the system log as errors
  EXPECT_EQ(lines[1].subsystem, "PlenumSdk");
  EXPECT_EQ(lines[1].category, "PlenumDesktopSdk");
  EXPECT_EQ(telemetry_->messages(), (std::vector<std::string>{"host line", "a warning", "1 a true 2.5"}));
  EXPECT_EQ(telemetry_->lines()[1].level, TelemetryLevel::warn);
  EXPECT_EQ(telemetry_->lines()[0].attributes.at("category"), "PlenumDesktopSdk");
}

TEST_F(PlenumLoggerTest, CoreLibraryLinesRouteByTheirExactLevel) {
  context_->installTelemetryLogger(telemetry_);
  PlenumLogger logger(context_, "PlenumSdk", "KestrelBridge");
  const std::pair<std::string, TelemetryLevel> cases[] = {
      {R"({"level":"WARN","msg":"w"})", TelemetryLevel::warn},
      {R"({"level":"ERROR"})", TelemetryLevel::error},
      {R"({"level":"DEBUG"})", TelemetryLevel::debug},
      {R"({"level":"warn"})", TelemetryLevel::info},
      {R"({"level":"INFO"})", TelemetryLevel::info},
      {R"(not json)", TelemetryLevel::info},
  };
  for (const auto& [line, level] : cases) logger.logCoreLibraryLine(line);
  auto lines = telemetry_->lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].message, cases[i].first);
    EXPECT_EQ(lines[i].level, cases[i].second) << cases[i].first;
  }
  EXPECT_TRUE(log_.messages().empty());  // never the system log
}

TEST_F(PlenumLoggerTest, HostMessagesLogAtTheirNamedLevel) {
  PlenumDesktopSdk sdk(PlenumDesktopSdkConfig{}, PlenumDesktopSdk::Dependencies{context_, nullptr, nullptr});
  context_->installTelemetryLogger(telemetry_);
  sdk.telemetryLog("d", "debug");
  sdk.telemetryLog("w", "warning");
  sdk.telemetryLog("the text", "verbose");
  auto lines = telemetry_->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, TelemetryLevel::debug);
  EXPECT_EQ(lines[1].level, TelemetryLevel::warn);
  EXPECT_EQ(lines[2].level, TelemetryLevel::error);
  EXPECT_EQ(lines[2].message, "Unrecognized log level: the text");
}

TEST_F(PlenumLoggerTest, RunNamedPassesResultsAndErrorsThrough) {
  PlenumLogger logger(context_, "PlenumSdk", "ZoomRecorder");
  EXPECT_EQ(logger.runNamed("Create ZoomMeetingRecorder", [] { return 42; }), 42);
  EXPECT_THROW(logger.runNamed("x", []() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

}  // namespace
}  // namespace plenum
