// PlenumSDK against the scripted stand-in recorder, under virtual time: the
// commands it sends, restarts after unexpected exits, failed starts, stops.

#include "quill/meetings/plenum_sdk.h"

#include <gtest/gtest.h>

#include "base/manual_scheduler.h"
#include "plenum_test_support.h"

namespace quill {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::FakePlenumHost;

const char* kApi = "https://api.example.test";

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class PlenumSDKTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (sdk_) sdk_->shutdown();
  }

  void create(const json& script) {
    if (sdk_) sdk_->shutdown();
    host_ = std::make_unique<FakePlenumHost>(script);
    PlenumSDK::Dependencies dependencies;
    dependencies.mainQueue = &scheduler_;
    dependencies.workQueue = &scheduler_;
    dependencies.console = &console_.console();
    dependencies.runtimeDir = host_->runtimeDir();
    dependencies.executable = host_->executable();
    dependencies.environment = host_->environment();
    dependencies.verbose = false;
    sdk_ = PlenumSDK::create(kApi, std::move(dependencies));
    ASSERT_TRUE(sdk_);
    sdk_->setOnEvent([this](const PlenumEvent& event) { events_.push_back(event); });
  }

  // Runs one operation and waits for its completion (on the main queue).
  template <class Result, class Operation>
  Result await(Operation&& operation) {
    std::optional<Result> result;
    operation([&](Result value) { result = std::move(value); });
    EXPECT_TRUE(scheduler_.runUntil([&] { return result.has_value(); }));
    return result.value_or(Result(base::failure(PlenumProcessError::commandFailed("test: no completion"))));
  }
  PlenumStatus start() {
    return await<PlenumStatus>([&](auto done) { sdk_->start(done); });
  }
  void stop() {
    bool stopped = false;
    sdk_->stop([&] { stopped = true; });
    EXPECT_TRUE(scheduler_.runUntil([&] { return stopped; }));
  }
  bool waitForConsole(const std::string& text) {
    return scheduler_.runUntil([&] { return console_.contains(text); });
  }
  // Lets real-time work (a child's exit, its last lines) settle, then runs what is due.
  void settle() {
    scheduler_.runUntil([] { return false; }, 100ms);
  }
  std::vector<PlenumEvent> shutdowns() const {
    std::vector<PlenumEvent> found;
    for (const auto& event : events_) {
      if (std::holds_alternative<PlenumEvent::Shutdown>(event.value)) found.push_back(event);
    }
    return found;
  }

  base::ManualScheduler scheduler_;
  test::ConsoleCapture console_;
  std::unique_ptr<FakePlenumHost> host_;
  std::shared_ptr<PlenumSDK> sdk_;
  std::vector<PlenumEvent> events_;
};

TEST_F(PlenumSDKTest, SendsInitOnceAndTheRecordingCommandsWithTheirParams) {
  create(
      {{"runs", {{{"commands", {{"prepareDesktopAudioRecording", {{{"reply", "success"}, {"result", "desk-1"}}}}}}}}}});
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(start().ok());  // running already
  EXPECT_TRUE(console_.contains("\U0001F399\uFE0F [plenum] SDK initialised against https://api.example.test\n"));

  auto windowId = await<PlenumResult<std::string>>([&](auto done) { sdk_->prepareDesktopAudioRecording(done); });
  ASSERT_TRUE(windowId.ok());
  EXPECT_EQ(windowId.value(), "desk-1");
  EXPECT_TRUE(await<PlenumStatus>([&](auto done) { sdk_->startRecording("desk-1", "upload-tok", done); }).ok());
  EXPECT_TRUE(await<PlenumStatus>([&](auto done) { sdk_->stopRecording("desk-1", done); }).ok());
  EXPECT_EQ(await<PlenumStatus>([&](auto done) { sdk_->startRecording("desk-1", "\xFF", done); }).error().description(),
            "Could not decode Plenum SDK output: could not encode startRecording config");

  const auto commands = host_->commands();
  ASSERT_EQ(host_->commandNames(),
            (std::vector<std::string>{"init", "prepareDesktopAudioRecording", "startRecording", "stopRecording"}));
  // "config" travels as JSON text, not as a nested object.
  ASSERT_TRUE(commands[0]["params"]["config"].is_string());
  EXPECT_EQ(json::parse(commands[0]["params"]["config"].get<std::string>()),
            json({{"api_url", kApi}, {"restartOnError", false}, {"sdkVersion", "2.0.28"}}));
  EXPECT_EQ(commands[1]["params"], json::object());
  ASSERT_TRUE(commands[2]["params"]["config"].is_string());
  EXPECT_EQ(json::parse(commands[2]["params"]["config"].get<std::string>()),
            json({{"windowId", "desk-1"}, {"uploadToken", "upload-tok"}}));
  EXPECT_EQ(commands[3]["params"], json({{"windowId", "desk-1"}}));
  EXPECT_EQ(host_->runs().size(), 1u);
}

TEST_F(PlenumSDKTest, ADesktopAudioWindowThatIsNoTextIsADecodeFailure) {
  create({{"runs", {{{"commands", {{"prepareDesktopAudioRecording", {{{"reply", "success"}, {"result", 5}}}}}}}}}});
  ASSERT_TRUE(start().ok());
  auto windowId = await<PlenumResult<std::string>>([&](auto done) { sdk_->prepareDesktopAudioRecording(done); });
  ASSERT_FALSE(windowId.ok());
  EXPECT_EQ(windowId.error().description(),
            "Could not decode Plenum SDK output: prepareDesktopAudioRecording returned 5");
}

TEST_F(PlenumSDKTest, UnexpectedExitsRestartFiveTimesOneSecondApartThenShutdownOnce) {
  const struct {
    const char* name;
    json death;
    int code;
  } cases[] = {{"exits with a code", {{"exit", 7}}, 7}, {"is killed", {{"signal", 9}}, -9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    // Every run dies when told to.
    json script = json::parse(R"({"runs": [{"commands": {}}]})");
    script["runs"][0]["commands"]["die"] = json::array({c.death});
    create(script);
    const std::string code = std::to_string(c.code);
    auto initialised = [&](std::size_t runs) {
      return scheduler_.runUntil([&] { return countOf(console_.text(), "SDK initialised against") == runs; });
    };
    auto die = [&] {
      auto reply = await<PlenumResult<PlenumProcess::Reply>>(
          [&](auto done) { sdk_->sendConfigCommand("die", json::object(), done); });
      EXPECT_EQ(reply.error().description(), "The Plenum SDK process exited (code " + code + ") before responding");
    };
    const std::size_t initialisedBefore = countOf(console_.text(), "SDK initialised against");
    const auto startedAt = scheduler_.elapsed();
    ASSERT_TRUE(start().ok());

    for (int restart = 1; restart <= 5; ++restart) {
      SCOPED_TRACE("restart " + std::to_string(restart));
      die();
      ASSERT_TRUE(waitForConsole("SDK exited (" + code + ") \u2014 restarting, " + std::to_string(5 - restart) +
                                 " attempts left"));
      const auto diedAt = scheduler_.elapsed();
      scheduler_.advance(999ms);
      EXPECT_EQ(host_->runs().size(), static_cast<std::size_t>(restart));  // not yet
      scheduler_.advance(1ms);
      ASSERT_TRUE(host_->waitForRuns(restart + 1));
      ASSERT_TRUE(initialised(initialisedBefore + restart + 1));
      EXPECT_EQ(scheduler_.elapsed() - diedAt, std::chrono::seconds(1));
    }
    die();
    ASSERT_TRUE(waitForConsole("SDK exited (" + code + ") and the restart budget is spent"));
    ASSERT_TRUE(scheduler_.runUntil([&] { return !shutdowns().empty(); }));
    scheduler_.advance(10s);
    settle();
    EXPECT_EQ(scheduler_.elapsed() - startedAt, std::chrono::seconds(15));
    EXPECT_EQ(host_->runs().size(), 6u);
    EXPECT_EQ(shutdowns(), std::vector<PlenumEvent>{PlenumEvent{PlenumEvent::Shutdown{c.code}}});
    EXPECT_TRUE(console_.contains("\u274C [plenum] Plenum SDK exited unexpectedly with code " + code));
  }
}

TEST_F(PlenumSDKTest, CommandsWaitingOnASilentRecorderFailWhenItIsKilled) {
  create({{"runs", {{{"commands", {{"prepareDesktopAudioRecording", json::array()}}}}}}});
  ASSERT_TRUE(start().ok());
  std::optional<PlenumResult<std::string>> windowId;
  sdk_->prepareDesktopAudioRecording([&](PlenumResult<std::string> result) { windowId = std::move(result); });
  ASSERT_TRUE(scheduler_.runUntil([&] { return host_->commands().size() == 2; }));
  EXPECT_FALSE(windowId);  // no answer, and no time-out

  ::kill(host_->runs()[0]["pid"].get<int>(), SIGKILL);
  ASSERT_TRUE(scheduler_.runUntil([&] { return windowId.has_value(); }));
  ASSERT_FALSE(windowId->ok());
  EXPECT_EQ(windowId->error(),
            PlenumProcessError::commandFailed("The Plenum SDK process exited (code -9) before responding"));
  ASSERT_TRUE(waitForConsole("SDK exited (-9) \u2014 restarting, 4 attempts left"));
  scheduler_.advance(1s);
  EXPECT_TRUE(host_->waitForRuns(2));
}

TEST_F(PlenumSDKTest, ARestartThatCannotLaunchEndsTheSeriesWithShutdown) {
  create({{"runs", {{{"commands", {{"die", {{{"exit", 4}}}}}}}}}});
  ASSERT_TRUE(start().ok());
  host_->removeExecutable();
  auto died = await<PlenumResult<PlenumProcess::Reply>>(
      [&](auto done) { sdk_->sendConfigCommand("die", json::object(), done); });
  EXPECT_EQ(died.error().description(), "The Plenum SDK process exited (code 4) before responding");
  ASSERT_TRUE(waitForConsole("restarting, 4 attempts left"));

  // While the recorder is away, operations fail at once and write nothing.
  EXPECT_EQ(await<PlenumStatus>([&](auto done) { sdk_->stopRecording("w", done); }).error(),
            PlenumProcessError::notRunning());
  scheduler_.advance(1s);
  ASSERT_TRUE(scheduler_.runUntil([&] { return !shutdowns().empty(); }));
  EXPECT_TRUE(console_.contains("\u274C [plenum] Restart failed: Plenum SDK executable not found at " +
                                host_->executable().string() + "\n"));
  EXPECT_EQ(shutdowns(), std::vector<PlenumEvent>{PlenumEvent{PlenumEvent::Shutdown{4}}});
  EXPECT_EQ(host_->commandNames(), (std::vector<std::string>{"init", "die"}));
}

TEST_F(PlenumSDKTest, AFailedStartLeavesNothingRunningSoTheNextStartWorks) {
  // The first run refuses "init"; later runs accept it.
  create({{"runs", {{{"commands", {{"init", {{{"reply", "error"}, {"result", "Bad config"}}}}}}}, json::object()}}});
  auto failed = start();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), PlenumProcessError::commandFailed("Bad config"));
  // The refused child is ended, and its exit is nobody's business.
  const int firstPid = host_->runs()[0]["pid"];
  ASSERT_TRUE(test::waitUntil([&] { return test::processGone(firstPid); }));
  scheduler_.advance(5s);
  settle();
  EXPECT_EQ(host_->runs().size(), 1u);
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(console_.contains("exited"));
  EXPECT_EQ(await<PlenumStatus>([&](auto done) { sdk_->stopRecording("w", done); }).error(),
            PlenumProcessError::notRunning());

  ASSERT_TRUE(start().ok());
  EXPECT_EQ(host_->runs().size(), 2u);

  // A launch that fails leaves nothing behind either.
  stop();
  host_->removeExecutable();
  EXPECT_EQ(start().error().description(), "Plenum SDK executable not found at " + host_->executable().string());
  host_->restoreExecutable();
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(host_->commandNames(), (std::vector<std::string>{"init", "init", "shutdown", "init"}));
}

TEST_F(PlenumSDKTest, StopShutsTheRecorderDownWithoutRestartOrShutdownEvent) {
  create(json::object());
  ASSERT_TRUE(start().ok());
  const int pid = host_->runs()[0]["pid"];
  stop();
  EXPECT_EQ(host_->commandNames(), (std::vector<std::string>{"init", "shutdown"}));
  // The child's exit may come after the stop has returned: it is still ignored.
  ASSERT_TRUE(test::waitUntil([&] { return test::processGone(pid); }));
  scheduler_.advance(5s);
  settle();
  EXPECT_EQ(host_->runs().size(), 1u);
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(console_.contains("exited"));
  EXPECT_EQ(await<PlenumStatus>([&](auto done) { sdk_->stopRecording("w", done); }).error(),
            PlenumProcessError::notRunning());

  // A later start brings up a fresh recorder.
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(host_->runs().size(), 2u);
}

TEST_F(PlenumSDKTest, StopEndsARecorderThatNeverAnswersShutdown) {
  create({{"runs", {{{"commands", {{"shutdown", json::array()}}}}}}});
  ASSERT_TRUE(start().ok());
  const int pid = host_->runs()[0]["pid"];
  bool stopped = false;
  sdk_->stop([&] { stopped = true; });
  scheduler_.runUntilIdle();
  ASSERT_TRUE(test::waitUntil([&] { return host_->commands().size() == 2; }));
  scheduler_.advance(PlenumSDK::kShutdownAnswerTimeout - 1ms);
  EXPECT_FALSE(stopped);
  EXPECT_FALSE(test::processGone(pid));

  scheduler_.advance(1ms);
  EXPECT_TRUE(scheduler_.runUntil([&] { return stopped; }));
  EXPECT_TRUE(test::waitUntil([&] { return test::processGone(pid); }));
  EXPECT_EQ(host_->commandNames(), (std::vector<std::string>{"init", "shutdown"}));
  settle();
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(console_.contains("exited"));
}

TEST_F(PlenumSDKTest, StopCancelsAPendingRestart) {
  create({{"runs", {{{"commands", {{"die", {{{"exit", 2}}}}}}}}}});
  ASSERT_TRUE(start().ok());
  sdk_->sendConfigCommand("die", json::object(), nullptr);
  ASSERT_TRUE(waitForConsole("restarting, 4 attempts left"));
  stop();
  scheduler_.advance(5s);
  settle();
  EXPECT_EQ(host_->runs().size(), 1u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(PlenumSDKTest, ShutdownEndsTheRecorderAtOnceAndRefusesLaterStarts) {
  create(json::object());
  ASSERT_TRUE(start().ok());
  const int pid = host_->runs()[0]["pid"];
  sdk_->shutdown();
  EXPECT_TRUE(test::waitUntil([&] { return test::processGone(pid); }));
  EXPECT_EQ(start().error(), PlenumProcessError::notRunning());
  scheduler_.advance(5s);
  EXPECT_EQ(host_->runs().size(), 1u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(PlenumSDKTest, NothingHappensAfterTheOwnerDropsTheFacade) {
  create(json::object());
  ASSERT_TRUE(start().ok());
  const int pid = host_->runs()[0]["pid"];
  sdk_.reset();
  // Its recorder sees the end of its input and leaves; nobody restarts it.
  ASSERT_TRUE(test::waitUntil([&] { return test::processGone(pid); }));
  scheduler_.advance(5s);
  settle();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(host_->runs().size(), 1u);
}

TEST(PlenumSDKCreation, FindsTheRecorderOfTheInstallation) {
  base::ManualScheduler scheduler;
  PlenumSDK::Dependencies dependencies;
  dependencies.mainQueue = &scheduler;
  dependencies.workQueue = &scheduler;
  ASSERT_TRUE(PlenumSDK::isSupported());
  // This test program lives in the build tree, beside the build's recorder.
  auto sdk = PlenumSDK::create(kApi, dependencies);
  ASSERT_TRUE(sdk);
  EXPECT_EQ(sdk->executable(), std::filesystem::path(PLENUMHOST_PATH).lexically_normal());
  EXPECT_EQ(sdk->apiURL(), kApi);
}

}  // namespace
}  // namespace quill
