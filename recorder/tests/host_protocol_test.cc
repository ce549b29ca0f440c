#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "base/json.h"
#include "base/manual_scheduler.h"
#include "base/serial_queue.h"
#include "plenum/core/host_output.h"
#include "plenum/core/host_protocol_writer.h"
#include "plenum/core/meeting.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/core/telemetry_log_relay.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(HostOutput, ConcurrentWritersNeverInterleave) {
  test::TestPipe pipe;
  base::ThreadPool outputThread(1);
  HostOutput output({pipe.fds[1], STDERR_FILENO,
                     std::make_shared<base::SerialQueue>("ai.plenum.dsdk.output", outputThread)});
  std::string all;
  std::thread reader([&] {
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(pipe.fds[0], chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(n));
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      // Longer than the pipe's atomic write size, so only the lock keeps lines whole.
      const std::string line = std::string(20000, static_cast<char>('a' + w)) + "\n";
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(output.writeOutputLine(line));
    });
  }
  for (auto& writer : writers) writer.join();
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  auto written = test::splitLines(all);
  ASSERT_EQ(written.size(), 100u);
  for (const auto& line : written) {
    ASSERT_EQ(line.size(), 20000u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
}

TEST(HostOutput, AFailedWriteReportsOnceThenTerminatesAndExits) {
  std::signal(SIGPIPE, SIG_IGN);  // as the recorder process does from its start
  base::ManualScheduler time_;
  test::TestPipe pipe, errors;
  test::SimLog log;
  auto context = std::make_shared<LogContext>(log.sim.platform.systemLog, nullptr, time_);
  TelemetryLogRelay relay;
  relay.setSdk(std::make_shared<PlenumDesktopSdk>(PlenumDesktopSdkConfig{},
                                                  PlenumDesktopSdk::Dependencies{context, nullptr, nullptr}));
  std::vector<std::string> process;
  HostOutput output({pipe.fds[1], errors.fds[1], nullptr, &time_, &relay,
                     ProcessControl{[&](int status) { process.push_back("exit " + std::to_string(status)); },
                                    {}, [&] { process.push_back("terminate"); }}});
  pipe.closeRead();

  EXPECT_FALSE(output.writeOutputLine("plenum_command|{}\n"));
  EXPECT_FALSE(output.writeOutputLine("plenum_command|{}\n"));  // no second report
  time_.advance(2999ms);
  EXPECT_TRUE(process.empty());
  time_.advance(1ms);
  EXPECT_EQ(process, (std::vector<std::string>{"terminate"}));
  time_.advance(250ms);
  EXPECT_EQ(process, (std::vector<std::string>{"terminate", "exit 32"}));

  EXPECT_EQ(errors.drain(), "Desktop SDK output pipe failed: Broken pipe. Shutting down.\n");
  auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "Desktop SDK output pipe failed: Broken pipe. Shutting down."),
            1);
}

class HostProtocolWriterTest : public ::testing::Test {
 protected:
  HostProtocolWriterTest() {
    relay_.setSdk(std::make_shared<PlenumDesktopSdk>(PlenumDesktopSdkConfig{},
                                                     PlenumDesktopSdk::Dependencies{context_, nullptr, nullptr}));
  }
  std::vector<std::string> written() {
    std::vector<std::string> result;
    for (auto& line : test::splitLines(pipe_.drain())) {
      EXPECT_EQ(line.rfind("plenum_command|", 0), 0u) << line;
      result.push_back(line.substr(std::string_view("plenum_command|").size()));
    }
    return result;
  }

  test::TestPipe pipe_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr);
  TelemetryLogRelay relay_;
  HostOutput output_{{pipe_.fds[1], STDERR_FILENO, nullptr}};
  HostProtocolWriter writer_{output_, relay_};
};

TEST_F(HostProtocolWriterTest, ResponsesHaveExactlyFourMembers) {
  json windowId = "W-1";
  writer_.sendSuccessResponse("1");
  writer_.sendSuccessResponse("2", &windowId);
  writer_.sendErrorResponse("3", "Unknown command: X");
  auto out = written();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(json::parse(out[0]), json::parse(R"({"type":"response","status":"success","commandId":"1","result":null})"));
  EXPECT_EQ(json::parse(out[1])["result"], "W-1");
  EXPECT_EQ(json::parse(out[2]),
            json::parse(R"({"type":"response","status":"error","commandId":"3","result":"Unknown command: X"})"));
  EXPECT_EQ(log_.messages().back(), "[exe -> js] 3 [error]: Unknown command: X");
}

TEST_F(HostProtocolWriterTest, EventLogLinesLoseMeetingPasscodesButTheLineKeepsThem) {
  Meeting meeting({"Standup", "M", {}, "zoom", "https://meet.example.test/j/1?pwd=S3cret&x=1"});
  PlenumDesktopSdk sdk(PlenumDesktopSdkConfig{}, PlenumDesktopSdk::Dependencies{context_, nullptr, nullptr});
  sdk.registerEventCallback([this](const PlenumSdkEvent& event) { writer_.writeEvent(event); });
  sdk.sendEvent(PlenumSdkEvent("meeting-detected", meeting));

  auto out = written();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("pwd=S3cret"), std::string::npos);
  auto messages = log_.messages();
  for (const auto& message : messages) EXPECT_EQ(message.find("S3cret"), std::string::npos) << message;
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
    return message.rfind("LIFECYCLE: meeting-detected | ", 0) == 0 && message.find("pwd=<redacted>") != std::string::npos;
  }));
}

TEST_F(HostProtocolWriterTest, EventsAreEncodedTwiceOnOneLine) {
  Meeting meeting({std::nullopt, "M1", {}, "zoom", std::nullopt});
  writer_.writeEvent(PlenumSdkEvent("meeting-detected", meeting, {{"note", "say \"hi\"\nbye"}, {"window", 1}}));
  writer_.writeEvent(PlenumSdkEvent::createWithoutMeeting("realtime-event", {{"event", "transcript.data"}}));
  writer_.writeEvent(PlenumSdkEvent::createWithoutMeeting("error", {{"bad", std::nan("")}}));

  auto out = written();
  ASSERT_EQ(out.size(), 2u);  // the unserializable event wrote nothing
  auto record = json::parse(out[0]);
  EXPECT_EQ(record.size(), 2u);
  EXPECT_EQ(record["type"], "event");
  ASSERT_TRUE(record["event"].is_string());
  EXPECT_NE(out[0].find(R"(say \\\"hi\\\"\\nbye)"), std::string::npos) << out[0];
  auto inner = json::parse(record["event"].get<std::string>());
  EXPECT_EQ(inner["type"], "meeting-detected");
  EXPECT_EQ(inner["payload"]["note"], "say \"hi\"\nbye");
  EXPECT_EQ(inner["payload"]["window"], json::parse(R"({"id":"M1","title":null,"url":null,"platform":"zoom"})"));

  auto messages = log_.messages();
  int eventLines = 0;
  for (const auto& message : messages) eventLines += message.rfind("[exe -> js] event: ", 0) == 0;
  EXPECT_EQ(eventLines, 1);  // realtime-event lines are not logged
  EXPECT_EQ(messages.back().rfind("Failed to serialize kestrel event: ", 0), 0u);
}

// `depth` arrays around a number, built without recursion.
json nestedJsonArrays(std::size_t depth) {
  json value = 1;
  for (std::size_t i = 0; i < depth; ++i) value = json::array({std::move(value)});
  return value;
}

// The host refuses lines nested deeper than it reads, and a value that deep
// is never walked recursively here either.
TEST_F(HostProtocolWriterTest, ValuesNestedDeeperThanTheHostReadsAreNeverWritten) {
  // Built in place and moved, never copied: a copy would recurse as deep.
  // The payload object and the event object around it add two levels.
  const json deepest = nestedJsonArrays(base::json::kMaxNestingDepth - 2);
  json tooDeep = nestedJsonArrays(100'000);
  writer_.writeEvent(PlenumSdkEvent::createWithoutMeeting("error", {{"a", deepest}}));
  json payload = json::object();
  payload["a"] = std::move(tooDeep);
  writer_.writeEvent(PlenumSdkEvent::createWithoutMeeting("error", std::move(payload)));
  const json tooDeepResult = nestedJsonArrays(base::json::kMaxNestingDepth);
  writer_.sendSuccessResponse("1", &tooDeepResult);

  auto out = written();
  ASSERT_EQ(out.size(), 2u);
  auto inner = base::json::parseBounded(json::parse(out[0])["event"].get<std::string>());
  ASSERT_TRUE(inner.ok()) << inner.error().message;
  EXPECT_EQ(inner.value()["payload"]["a"], deepest);
  EXPECT_EQ(json::parse(out[1]), json::parse(R"({"type":"response","status":"error","commandId":"1",
      "result":"Error serializing response: the result is not valid JSON"})"));
  auto messages = log_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Failed to serialize kestrel event: The event is not valid JSON: nested deeper than 128 levels"),
            messages.end());
}

}  // namespace
}  // namespace plenum
