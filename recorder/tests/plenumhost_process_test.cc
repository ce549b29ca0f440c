// The real plenumhost, started with its four pipes and driven through the
// host line protocol.

#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "testing/plenum_client.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using nlohmann::json;
using qmtest::PlenumClient;

PlenumClient::Options hostOptions(const qmtest::TempDir& dir, const std::filesystem::path& scene) {
  return PlenumClient::Options{PLENUMHOST_PATH,
                               {{"PLENUM_PLATFORM", scene.string()},
                                {"XDG_RUNTIME_DIR", dir.path().string()},
                                {"TMPDIR", dir.path().string()}},
                               dir.path().string()};
}

class PlenumHostProcess : public ::testing::Test {
 protected:
  // Every permission a recording checks is granted, so a start reaches the detectors.
  PlenumHostProcess()
      : scene_(dir_.write(
            "scene.json",
            R"({"permissions":{"microphone":"authorized","accessibility":"authorized","screenRecording":"authorized"}})")),
        client_(hostOptions(dir_, scene_)) {}

  static bool isError(const std::optional<qmtest::PlenumResponse>& response, const std::string& message) {
    return response && !response->success && response->result == message;
  }

  // The "error" events' messages, in order.
  std::vector<std::string> errorMessages() const {
    std::vector<std::string> messages;
    for (const auto& event : client_.events()) {
      if (event.type == "error") messages.push_back(event.payload.value("message", ""));
    }
    return messages;
  }
  bool isAlive() {
    auto answered = client_.request("log", {{"log", "still here"}, {"level", "info"}});
    return answered && answered->success;
  }

  qmtest::TempDir dir_;
  std::filesystem::path scene_;
  PlenumClient client_;
};

// The most memory the process has held so far, in KiB.
std::size_t peakMemoryKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(PlenumHostProcess, BeforeInitEveryCommandButInitIsRefusedAndLogIsDropped) {
  for (const char* command : {"startRecording", "pauseRecording", "prepareDesktopAudioRecording",
                              "requestPermission", "shutdown", "NoSuchCommand"}) {
    EXPECT_TRUE(isError(client_.request(command), "SDK is not initialized!")) << command;
  }
  const std::string logId = client_.send("log", {{"log", "hello"}, {"level", "info"}});
  auto init = client_.init();
  ASSERT_TRUE(init);
  EXPECT_TRUE(init->success);
  EXPECT_TRUE(init->result.is_null());
  for (const auto& response : client_.responses()) EXPECT_NE(response.commandId, logId);
}

TEST_F(PlenumHostProcess, InitWithConfigurationIsAnsweredAndCommandsAreServed) {
  auto init = client_.init({{"api_url", "https://api.example.test"},
                            {"config", {{"edition", "test"}}},
                            {"sdkVersion", "2.0.28"},
                            {"restartOnError", false}});
  ASSERT_TRUE(init && init->success);

  EXPECT_TRUE(isError(client_.request("X"), "Unknown command: X"));
  auto log = client_.request("log", {{"log", "hello"}, {"level", "info"}});
  ASSERT_TRUE(log && log->success);
  auto prepared = client_.request("prepareDesktopAudioRecording");
  ASSERT_TRUE(prepared && prepared->success);
  EXPECT_TRUE(prepared->result.is_string());
  EXPECT_TRUE(isError(client_.request("pauseRecording", {{"windowId", 5}}), "Missing windowId parameter"));
  EXPECT_TRUE(isError(client_.request("startRecording", {{"config", R"({"windowId":"w"})"}}),
                      "Failed to parse recording config"));
  // The configuration's secrets never reach the log text.
  const std::string id = client_.send("startRecording", {{"config", R"({"windowId":"w","uploadToken":"tok-SECRET-1"})"}});
  EXPECT_TRUE(client_.waitForOutput("[exe -> js] " + id + " [error]: Failed to start recording on all providers."));
  EXPECT_EQ(client_.standardOutput().find("tok-SECRET-1"), std::string::npos);
}

TEST_F(PlenumHostProcess, InitWithUndecodableConfigurationIsRefusedAndStaysUninitialized) {
  auto init = client_.request("init", {{"config", "[1, 2"}});
  ASSERT_TRUE(init);
  EXPECT_FALSE(init->success);
  EXPECT_TRUE(isError(client_.request("init", {{"config", "[]"}}), "Could not parse JSON"));
  EXPECT_TRUE(isError(client_.request("init"), "Missing config parameter"));
  EXPECT_TRUE(isError(client_.request("stopRecording", {{"windowId", "w"}}), "SDK is not initialized!"));
}

TEST_F(PlenumHostProcess, MalformedLinesProduceErrorEventsAndTheProcessKeepsRunning) {
  ASSERT_TRUE(client_.init());
  const std::pair<const char*, const char*> cases[] = {
      {"[1]", "Could not parse JSON"},
      {"{}", "Missing command ID"},
      {R"({"commandId":"a"})", "Missing command type"},
      {R"({"commandId":"a","command":"log","params":[]})", "Missing params"},
  };
  client_.sendRaw("   ");
  client_.sendRaw("not json");
  for (const auto& [line, message] : cases) client_.sendRaw(line);
  auto answered = client_.request("log", {{"log", "still here"}, {"level", "info"}});
  ASSERT_TRUE(answered && answered->success);

  std::vector<std::string> messages;
  for (const auto& event : client_.events()) {
    if (event.type == "error") {
      EXPECT_EQ(event.payload.value("type", ""), "other");
      messages.push_back(event.payload.value("message", ""));
    }
  }
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_NE(messages[0].find("parse error"), std::string::npos) << messages[0];
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(messages[i + 1], cases[i].second);
}

TEST_F(PlenumHostProcess, HostileLinesAreAnsweredWithErrorEventsAndTheProcessKeepsServing) {
  ASSERT_TRUE(client_.init());
  const std::string command = R"({"commandId":"n2","command":"log","params":{"log":"x","level":"info"}})";
  const std::string lines[] = {
      R"({"commandId":"d","command":"log","params":{"log":"x","level":"info","deep":)" + nestedArrays(60'000) + "}}",
      command + std::string(1, '\0') + "garbage",
      "{\"commandId\":\"u1\",\"command\":\"log\",\"params\":{\"log\":\"\xff\",\"level\":\"info\"}}",
      "{\"a\xed\xa0\x80\":1}",
      "{\"commandId\":\"\xc0\xaf\"}",
      "[\"\xf0\x9f\x98\"]",
      "\xc3\x28",
      "\xfe{}",
  };
  for (const auto& line : lines) client_.sendRaw(line);
  // The configuration text of "init" is read with the same bound.
  auto deepInit = client_.request("init", {{"config", "{\"config\":" + nestedArrays(60'000) + "}"}});
  ASSERT_TRUE(deepInit);
  EXPECT_FALSE(deepInit->success);
  EXPECT_NE(deepInit->result.get<std::string>().find("nested deeper"), std::string::npos);
  ASSERT_TRUE(isAlive());

  auto messages = errorMessages();
  ASSERT_EQ(messages.size(), std::size(lines));
  for (const auto& message : messages) EXPECT_NE(message.find("parse error"), std::string::npos) << message;
  EXPECT_NE(messages[0].find("nested deeper than 128 levels"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("NUL byte"), std::string::npos) << messages[1];
  for (const auto& response : client_.responses()) EXPECT_NE(response.commandId, "n2");
  // Every line on descriptor 3 is text the host can read.
  for (const auto& line : client_.protocolLines()) EXPECT_TRUE(base::text::isValidUtf8(line)) << line;
}

TEST_F(PlenumHostProcess, AHundredMegabyteLineIsRefusedWithoutBeingHeld) {
  ASSERT_TRUE(client_.init());
  const std::size_t before = peakMemoryKiB(client_.pid());
  // 100 MiB of text in one line, sent a mebibyte at a time.
  ASSERT_TRUE(client_.sendBytes(R"({"commandId":"big","command":"log","params":{"level":"info","log":")"));
  const std::string mebibyte(1024 * 1024, 'a');
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(client_.sendBytes(mebibyte));
  ASSERT_TRUE(client_.sendRaw(R"("}})"));
  ASSERT_TRUE(isAlive());

  EXPECT_EQ(errorMessages(), (std::vector<std::string>{"parse error: command line longer than 1048576 bytes"}));
  for (const auto& response : client_.responses()) EXPECT_NE(response.commandId, "big");
  EXPECT_LT(peakMemoryKiB(client_.pid()) - before, 32u * 1024) << "KiB more at the peak";
}

TEST_F(PlenumHostProcess, ShutdownAnswersThenExitsZero) {
  ASSERT_TRUE(client_.init());
  auto response = client_.request("shutdown");
  ASSERT_TRUE(response && response->success);
  EXPECT_EQ(client_.waitForExit(), 0);
  EXPECT_TRUE(client_.waitForOutput("Shutdown complete. Exiting..."));
}

TEST_F(PlenumHostProcess, EndOfInputExitsZero) {
  client_.closeInput();
  EXPECT_EQ(client_.waitForExit(), 0);
  EXPECT_TRUE(client_.waitForOutput("Exiting normally! Stdin has closed."));
  EXPECT_NE(client_.standardOutput().find("Desktop SDK server started. Waiting for JSON commands on stdin..."),
            std::string::npos);
}

TEST_F(PlenumHostProcess, UnexpectedShutdownEndsAbnormallyWithoutResponse) {
  ASSERT_TRUE(client_.init());
  const std::string id = client_.send("unexpectedShutdown");
  auto status = client_.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_LT(*status, 0);
  for (const auto& response : client_.responses()) EXPECT_NE(response.commandId, id);
}

// Before "init" too: a write to the closed pipe fails instead of ending the
// process through the broken-pipe signal.
TEST_F(PlenumHostProcess, ClosedDescriptor3TakesTheFailurePath) {
  client_.closeProtocolPipe();
  client_.send("startRecording");
  EXPECT_TRUE(client_.waitForError("Desktop SDK output pipe failed: Broken pipe. Shutting down."));
  EXPECT_EQ(client_.waitForExit(), 32);
}

// The end of input, which comes before the failure path has ended the
// process, does not turn the failure into a success.
TEST_F(PlenumHostProcess, ClosedDescriptor3ThenEndOfInputExits32) {
  client_.closeProtocolPipe();
  client_.send("startRecording");
  ASSERT_TRUE(client_.waitForError("Desktop SDK output pipe failed: Broken pipe. Shutting down."));
  client_.closeInput();
  EXPECT_EQ(client_.waitForExit(), 32);
}

// A host that gives no descriptor 3: the process cannot answer anything, so
// it takes the failure path at once (and protocol writes never go to a
// descriptor the process opened itself).
TEST(PlenumHostWithoutProtocolPipe, TakesTheFailurePath) {
  for (const bool endInput : {false, true}) {
    qmtest::TempDir dir;
    auto options = hostOptions(dir, dir.write("scene.json", "{}"));
    options.protocolPipe = false;
    PlenumClient client(options);
    if (endInput) client.closeInput();
    EXPECT_TRUE(client.waitForError("Desktop SDK output pipe failed: Bad file descriptor. Shutting down."));
    EXPECT_EQ(client.waitForExit(), 32) << (endInput ? "at the end of input" : "");
  }
}

}  // namespace
}  // namespace plenum
