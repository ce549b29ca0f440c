#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "plenum/core/command_server.h"
#include "plenum/core/host_output.h"
#include "plenum/core/host_protocol_writer.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/core/telemetry_log_relay.h"
#include "recorder_test_support.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Stands in for the SDK object: records the host's calls and lets a test
// decide how long (in virtual time) an operation takes.
class FakeSdk : public PlenumDesktopSdk {
 public:
  using PlenumDesktopSdk::PlenumDesktopSdk;

  void finishInitialize() override {
    sendEvent(PlenumSdkEvent::createWithoutMeeting("permission-status", {{"permission", "microphone"}}));
  }
  void startRecording(const std::string& windowId, const std::string&,
                      const std::vector<RealtimeEndpoint>& endpoints) override {
    if (busyFor) busyFor();
    startedWindows.push_back(windowId);
    lastEndpoints = endpoints;
    if (windowId == "explode") throw std::runtime_error("the bridge fell over");
  }

  std::function<void()> busyFor;
  std::vector<std::string> startedWindows;
  std::vector<RealtimeEndpoint> lastEndpoints;
};

class CommandServerTest : public ::testing::Test {
 protected:
  CommandServerTest() {
    server_ = std::make_unique<CommandServer>(CommandServer::Dependencies{
        &writer_, &relay_,
        [this](const PlenumDesktopSdkConfig& config) {
          auto sdk = std::make_shared<FakeSdk>(config, PlenumDesktopSdk::Dependencies{context_, nullptr, nullptr});
          created_.push_back(sdk);
          return sdk;
        },
        &time_, 120s,
        ProcessControl{[this](int status) { exits_.push_back(status); }, {}, {},
                       [this] {
                         exits_.push_back(kBegun);
                         bytesWhenBegun_ = pipe_.waiting();
                       }},
        [this](std::string_view line) { printed_.emplace_back(line); },
        [this](const std::string& name) { dumped_.push_back(name); },
        [this] { dumped_.push_back("*"); }});
  }

  void command(const std::string& id, const std::string& name, json params = json::object()) {
    server_->handleLine(json{{"commandId", id}, {"command", name}, {"params", params}}.dump());
  }
  void init() { command("init", "init", {{"config", "{}"}}); }
  std::vector<json> written() {
    std::vector<json> records;
    for (const auto& line : test::splitLines(pipe_.drain())) {
      records.push_back(json::parse(line.substr(std::string_view("plenum_command|").size())));
    }
    return records;
  }

  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  test::TestPipe pipe_;
  TelemetryLogRelay relay_;
  HostOutput output_{{pipe_.fds[1], STDERR_FILENO, nullptr}};
  HostProtocolWriter writer_{output_, relay_};
  std::vector<std::shared_ptr<FakeSdk>> created_;
  static constexpr int kBegun = -1000;  // in exits_: the orderly end begun
  std::vector<int> exits_;
  int bytesWhenBegun_ = -1;  // on the protocol pipe when the end began
  std::vector<std::string> printed_;
  std::vector<std::string> dumped_;  // process names, "*" for every application
  std::unique_ptr<CommandServer> server_;
};

TEST_F(CommandServerTest, APotentialHangIsLoggedOnceAfter120SecondsAndStillAnswered) {
  init();
  created_[0]->busyFor = [this] { time_.advance(119s); };
  command("quick", "startRecording", {{"config", R"({"windowId":"w","uploadToken":"t"})"}});
  time_.advance(10min);
  EXPECT_FALSE(log_.mentions("Potential hang detected"));

  created_[0]->busyFor = [this] { time_.advance(121s); };
  command("slow", "startRecording", {{"config", R"({"windowId":"w","uploadToken":"t"})"}});
  EXPECT_TRUE(log_.mentions(
      "Potential hang detected for command 'startRecording' (slow) - has not returned after 120.0."));
  auto records = written();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.back()["commandId"], "slow");
  EXPECT_EQ(records.back()["status"], "success");
}

TEST_F(CommandServerTest, EventsOfInitArriveBeforeItsResponseAndASecondInitReplacesTheSdk) {
  init();
  init();
  ASSERT_EQ(created_.size(), 2u);
  EXPECT_EQ(server_->sdk(), created_[1]);
  auto records = written();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["type"], "event");
  EXPECT_EQ(records[1]["type"], "response");
  created_[0].reset();  // the replaced object goes once nothing holds it
  EXPECT_TRUE(log_.mentions("Terminating plenum desktop sdk..."));
}

// A configuration that cannot be used is refused before any SDK object is
// made: the first "init" leaves the server waiting for one, a later one
// leaves the current object in place.
TEST_F(CommandServerTest, AnInitWithAnUnusableAddressIsRefusedAndChangesNothing) {
  const json refused = {{"config", R"({"api_url": "http://[::1"})"}};
  command("bad1", "init", refused);
  command("early", "stopRecording", {{"windowId", "w"}});
  EXPECT_TRUE(created_.empty());
  init();
  command("bad2", "init", refused);
  ASSERT_EQ(created_.size(), 1u);
  EXPECT_EQ(server_->sdk(), created_[0]);

  auto records = written();
  ASSERT_EQ(records.size(), 5u);  // bad1, early, init's event and response, bad2
  for (std::size_t i : {0u, 4u}) {
    EXPECT_EQ(records[i]["status"], "error") << i;
    EXPECT_EQ(records[i]["result"], "Invalid api_url: not an http or https address") << i;
  }
  EXPECT_EQ(records[1]["result"], "SDK is not initialized!");
  EXPECT_EQ(records[4]["commandId"], "bad2");
}

TEST_F(CommandServerTest, RealtimeEventsBecomeEndpoints) {
  init();
  auto& sdk = *created_[0];
  command("1", "startRecording", {{"config", R"({"windowId":"w","uploadToken":"t","realtimeEvents":["a","b"]})"}});
  ASSERT_EQ(sdk.lastEndpoints.size(), 1u);
  EXPECT_EQ(std::get<CallbackEndpoint>(sdk.lastEndpoints[0]).events, (std::vector<std::string>{"a", "b"}));

  command("2", "startRecording",
          {{"config", R"({"windowId":"w","uploadToken":"t","realtimeEvents":[{"type":"webhook","url":"https://h","events":["x"]}]})"}});
  ASSERT_EQ(sdk.lastEndpoints.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WebhookEndpoint>(sdk.lastEndpoints[0]));

  command("3", "startRecording", {{"config", R"({"windowId":"w","uploadToken":"t","realtimeEvents":["a",{}]})"}});
  EXPECT_TRUE(sdk.lastEndpoints.empty());
}

TEST_F(CommandServerTest, OtherFailuresAreAnsweredAndReportedAsEvents) {
  init();
  command("boom", "startRecording", {{"config", R"({"windowId":"explode","uploadToken":"t"})"}});
  auto records = written();
  ASSERT_GE(records.size(), 2u);
  const auto& response = records[records.size() - 2];
  EXPECT_EQ(response["result"], "the bridge fell over");
  EXPECT_EQ(response["status"], "error");
  auto event = json::parse(records.back()["event"].get<std::string>());
  EXPECT_EQ(event["payload"], json::parse(R"({"type":"other","message":"the bridge fell over"})"));
}

TEST_F(CommandServerTest, TheCommandLogLineCarriesTheSequenceAndNoSecrets) {
  init();
  server_->handleLine(R"({"commandId":"9","command":"startRecording","writeSequence":12,
                          "params":{"config":"{\"windowId\":\"w\",\"uploadToken\":\"SECRET-XYZ\"}"}})");
  EXPECT_TRUE(log_.mentions("[js -> exe] [12] startRecording (9): "));
  EXPECT_FALSE(log_.mentions("SECRET-XYZ"));
  EXPECT_EQ(created_[0]->startedWindows, (std::vector<std::string>{"w"}));
}

// The params are shown in one form however the line wrote them, and a long
// line is shown whole; secrets go whichever way the text is built.
TEST_F(CommandServerTest, TheCommandLogLineShowsTheParamsInOneFormAtAnyLength) {
  init();
  const std::string text(300'000, 'p');
  struct Case {
    std::string params;  // as the line writes them
    std::string shown;   // as the log line shows them
  };
  const Case cases[] = {
      {R"({"level":"debug","log":")" + text + R"("})", R"({"level":"debug","log":")" + text + R"("})"},
      {R"({ "log" : ")" + text + R"(", "level":"debug" })", R"({"level":"debug","log":")" + text + R"("})"},
      {R"({"level":"debug","log":"a\/b \"q\" \u00e9","n":[1e2,-0,2.50]})",
       "{\"level\":\"debug\",\"log\":\"a/b \\\"q\\\" \xC3\xA9\",\"n\":[100.0,0,2.5]}"},
      {R"({"level":"debug","log":"x","uploadToken":"SECRET-1"})",
       R"({"level":"debug","log":"x","uploadToken":"<redacted>"})"},
      {R"({"level":"debug","log":"https://u:SECRET-2@host/p?token=SECRET-3"})",
       R"({"level":"debug","log":"https://<redacted>@host/p?token=<redacted>"})"},
  };
  for (const auto& c : cases) {
    server_->handleLine(R"({"command":"log","commandId":"l","params":)" + c.params + "}");
    EXPECT_TRUE(log_.logged("[js -> exe] log (l): " + c.shown)) << c.params.substr(0, 80);
  }
  EXPECT_FALSE(log_.mentions("SECRET-"));
}

// The host ends the process as soon as it reads the answer: the desktop is
// given back (the end begun) before it, and the exit comes after it.
TEST_F(CommandServerTest, ShutdownAnswersOnceTheEndHasBegunAndThenExits) {
  init();
  const int bytesBefore = pipe_.waiting();
  command("bye", "shutdown");
  EXPECT_EQ(exits_, (std::vector<int>{kBegun, 0}));
  EXPECT_EQ(bytesWhenBegun_, bytesBefore) << "answered before the end began";
  EXPECT_EQ(printed_.back(), "Shutdown complete. Exiting...");
  EXPECT_EQ(written().back()["commandId"], "bye");
}

TEST_F(CommandServerTest, DumpCommandsRunTheDumpsUnansweredAndAMissingNameIsRefused) {
  init();
  command("1", "dumpAXTree", {{"procName", "zoom.us"}});
  command("2", "dumpAllApplications");
  command("3", "dumpAXTree", {{"procName", 7}});
  auto records = written();
  ASSERT_EQ(records.size(), 3u);  // init's event and response, then one refusal
  EXPECT_EQ(records[2]["commandId"], "3");
  EXPECT_EQ(records[2]["result"], "Missing procName parameter");
  EXPECT_EQ(dumped_, (std::vector<std::string>{"zoom.us", "*"}));
}

// Arrays nested `depth` deep around a number.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// Lines no command can be read from get one "error" event each, whose text
// the host can read, and run nothing.
TEST_F(CommandServerTest, HostileLinesGetOneReadableErrorEventAndRunNothing) {
  init();
  const std::string startW =
      R"({"commandId":"n2","command":"startRecording","params":{"config":"{\"windowId\":\"w\",\"uploadToken\":\"t\"}"}})";
  const std::string lines[] = {
      R"({"commandId":"d","command":"log","params":{"log":"x","level":"info","deep":)" + nestedArrays(200'000) + "}}",
      startW + std::string(1, '\0') + "garbage",
      std::string(1, '\0') + startW,
      "{\"commandId\":\"u1\",\"command\":\"log\",\"params\":{\"log\":\"\xff\",\"level\":\"info\"}}",
      "{\"a\xed\xa0\x80\":1}",      // a surrogate
      "{\"commandId\":\"\xc0\xaf\"}",  // an overlong form
      "[\"\xf0\x9f\x98\"]",          // a sequence cut short
      "\xc3\x28",
      "\xfe{}",
  };
  for (const auto& line : lines) server_->handleLine(line);

  auto records = written();
  ASSERT_EQ(records.size(), 2 + std::size(lines));  // after init's event and response
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    const auto& record = records[2 + i];
    ASSERT_EQ(record["type"], "event") << i;
    auto event = json::parse(record["event"].get<std::string>());
    EXPECT_EQ(event["type"], "error");
    EXPECT_EQ(event["payload"]["type"], "other");
    EXPECT_NE(event["payload"]["message"].get<std::string>().find("parse error"), std::string::npos) << i;
  }
  EXPECT_NE(records[2].dump().find("nested deeper than 128 levels"), std::string::npos);
  EXPECT_TRUE(created_[0]->startedWindows.empty());
}

// Texts inside the params are read with the same bound.
TEST_F(CommandServerTest, DeeplyNestedConfigurationTextsAreRefusedWhereTheyAreRead) {
  const std::string deepObject = "{\"config\":" + nestedArrays(100'000) + "}";
  command("i", "init", {{"config", deepObject}});
  EXPECT_TRUE(created_.empty());
  init();
  command("s", "startRecording", {{"config", deepObject}});
  command("l", "log", {{"log", deepObject}, {"level", "info"}});

  auto records = written();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0]["status"], "error");
  EXPECT_NE(records[0]["result"].get<std::string>().find("nested deeper"), std::string::npos);
  EXPECT_EQ(records[3]["result"], "Failed to parse recording config");
  EXPECT_EQ(records[4]["status"], "success");
  EXPECT_TRUE(created_[0]->startedWindows.empty());
  // The log line shows none of a text too deep to look into for secrets.
  EXPECT_TRUE(log_.mentions("[js -> exe] log (l): {\"level\":\"info\",\"log\":\"<redacted>\"}"));
}

}  // namespace
}  // namespace plenum
