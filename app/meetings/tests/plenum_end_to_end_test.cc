// The real launcher and facade with the real plenumhost: "init" and a round
// trip of every command the recorder answers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/child_process.h"
#include "base/serial_queue.h"
#include "base/uuid.h"
#include "plenum_test_support.h"
#include "quill/core/main_queue.h"
#include "quill/meetings/plenum_event.h"
#include "quill/meetings/plenum_sdk.h"

namespace quill {
namespace {

using nlohmann::json;
using Reply = PlenumProcess::Reply;

// The recorder runs on the simulated desktop, with its files in the test's folder.
PlenumProcess::EnvironmentMap recorderEnvironment(const qmtest::TempDir& dir) {
  auto environment = PlenumProcess::currentEnvironment();
  // Every permission a recording checks is granted, so a start reaches the detectors.
  environment["PLENUM_PLATFORM"] =
      dir.write("scene.json",
                R"({"permissions":{"microphone":"authorized","accessibility":"authorized","screenRecording":"authorized"}})")
          .string();
  environment["XDG_RUNTIME_DIR"] = dir.path().string();
  environment["TMPDIR"] = dir.path().string();
  return environment;
}

template <class Result>
std::optional<Result> spinFor(const std::function<void(std::function<void(Result)>)>& operation) {
  std::optional<Result> result;
  operation([&](Result value) { result = std::move(value); });
  QDeadlineTimer deadline(test::kRealTimeout.count());
  while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return result;
}

TEST(PlenumEndToEnd, TheFacadeDrivesTheRealRecorder) {
  qmtest::TempDir dir;
  MainQueue mainQueue;
  base::SerialQueue work("PlenumSDK.work");
  test::ConsoleCapture console;
  PlenumSDK::Dependencies dependencies;
  dependencies.mainQueue = &mainQueue;
  dependencies.workQueue = &work;
  dependencies.console = &console.console();
  dependencies.runtimeDir = dir.path();
  dependencies.executable = PLENUMHOST_PATH;
  dependencies.environment = recorderEnvironment(dir);
  dependencies.verbose = false;
  auto sdk = PlenumSDK::create("https://api.example.test", dependencies);
  ASSERT_TRUE(sdk);
  std::vector<PlenumEvent> events;
  sdk->setOnEvent([&](const PlenumEvent& event) { events.push_back(event); });

  auto started = spinFor<PlenumStatus>([&](auto done) { sdk->start(done); });
  ASSERT_TRUE(started && started->ok()) << (started ? started->error().description() : "no answer");
  EXPECT_TRUE(console.contains("SDK initialised against https://api.example.test"));

  auto windowId = spinFor<PlenumResult<std::string>>([&](auto done) { sdk->prepareDesktopAudioRecording(done); });
  ASSERT_TRUE(windowId && windowId->ok());
  EXPECT_TRUE(base::Uuid::parse(windowId->value()));

  // A window no detector knows: the recorder says so.
  auto recording = spinFor<PlenumStatus>([&](auto done) { sdk->startRecording("not-prepared", "tok-1", done); });
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->error(),
            PlenumProcessError::commandFailed("Failed to start recording on all providers. Window ID did not match "
                                              "detected meeting or already being recorded."));
  auto halfConfig = spinFor<PlenumResult<Reply>>([&](auto done) {
    sdk->sendConfigCommand("startRecording", {{"windowId", "w"}}, done);
  });
  ASSERT_TRUE(halfConfig);
  EXPECT_EQ(halfConfig->error(), PlenumProcessError::commandFailed("Failed to parse recording config"));
  auto stopped = spinFor<PlenumStatus>([&](auto done) { sdk->stopRecording(windowId->value(), done); });
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->ok());

  bool shutDown = false;
  sdk->stop([&] { shutDown = true; });
  QDeadlineTimer deadline(test::kRealTimeout.count());
  while (!shutDown && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(shutDown);
  EXPECT_EQ(spinFor<PlenumStatus>([&](auto done) { sdk->stopRecording("w", done); })->error(),
            PlenumProcessError::notRunning());
  QCoreApplication::processEvents();
  // A stop is no shutdown of the recorder; the recorder's start-up reported the permissions.
  for (const auto& event : events) {
    EXPECT_FALSE(std::holds_alternative<PlenumEvent::Shutdown>(event.value));
  }
  EXPECT_FALSE(events.empty());
  EXPECT_FALSE(console.contains("exited"));
  sdk->shutdown();
  work.shutdown();
}

TEST(PlenumEndToEnd, EveryAnsweredCommandRoundTripsThroughTheLauncher) {
  qmtest::TempDir dir;
  test::ConsoleCapture console;
  test::Inbox<int> exits;
  test::Inbox<PlenumIncoming> incoming;
  test::ProcessReleaser processes;
  PlenumProcess::Options options;
  options.executable = PLENUMHOST_PATH;
  options.onExit = exits.sink();
  options.onIncoming = incoming.sink();
  options.environment = recorderEnvironment(dir);
  options.runtimeDir = dir.path();
  options.console = &console.console();
  auto process = processes.create(std::move(options));
  ASSERT_TRUE(process->launch().ok());

  auto request = [&](const std::string& command, const json& params) {
    test::Inbox<PlenumResult<Reply>> reply;
    process->send(command, params, reply.sink());
    EXPECT_TRUE(reply.waitForCount(1)) << command;
    return reply.items().at(0);
  };
  auto refused = [](std::string message) -> PlenumResult<Reply> {
    return base::failure(PlenumProcessError::commandFailed(std::move(message)));
  };

  const json config = {{"api_url", "https://api.example.test"}, {"restartOnError", false}, {"sdkVersion", "2.0.28"}};
  const struct {
    std::string command;
    json params;
    PlenumResult<Reply> expected;
  } cases[] = {
      {"stopRecording", {{"windowId", "w"}}, refused("SDK is not initialized!")},
      {"init", json::object(), refused("Missing config parameter")},
      {"init", {{"config", config.dump()}}, Reply()},
      {"requestPermission", {{"permission", "microphone"}}, Reply()},
      {"requestPermission", json::object(), refused("The requested permission is invalid")},
      {"log", {{"log", "hello"}, {"level", "info"}}, Reply()},
      {"log", {{"log", "hello"}}, refused("Incorrectly configured log parameters")},
      {"startRecording", {{"config", R"({"uploadToken":"t"})"}}, refused("Failed to parse recording config")},
      {"pauseRecording", {{"windowId", "w"}}, Reply()},
      {"pauseRecording", {{"windowId", 5}}, refused("Missing windowId parameter")},
      {"resumeRecording", {{"windowId", "w"}}, Reply()},
      {"stopRecording", {{"windowId", "w"}}, Reply()},
      {"uploadRecording", {{"windowId", "w"}}, Reply()},
      {"dumpAXTree", json::object(), refused("Missing procName parameter")},
      {"NoSuchCommand", json::object(), refused("Unknown command: NoSuchCommand")},
  };
  for (const auto& c : cases) EXPECT_EQ(request(c.command, c.params), c.expected) << c.command << " " << c.params;

  // Parameters that are no object get no reply but an "error" event, which
  // decodes into the application's error event.
  process->send("log", json::array(), [](const PlenumResult<Reply>&) {});
  const auto isEvent = [](const PlenumIncoming& line) {
    return std::holds_alternative<PlenumIncoming::Event>(line.value);
  };
  // (The recorder's permission reports may come in between.)
  std::optional<PlenumIncoming::Event> event;
  for (int seen = 1; !event && incoming.waitForCount(seen); ++seen) {
    const auto lines = incoming.items();
    if (isEvent(lines.back()) && std::get<PlenumIncoming::Event>(lines.back().value).type == "error") {
      event = std::get<PlenumIncoming::Event>(lines.back().value);
    }
  }
  ASSERT_TRUE(event);
  auto decoded = PlenumEvent::decode(event->type, event->payload);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->value, PlenumEvent::Value(PlenumErrorEvent{"other", "Missing params", std::nullopt}));

  // The recorder answers "shutdown" and exits at once; the answer still counts.
  auto shutdown = request("shutdown", json::object());
  EXPECT_TRUE(shutdown.ok());

  ASSERT_TRUE(exits.waitForCount(1));
  EXPECT_EQ(exits.items(), std::vector<int>{0});
  EXPECT_EQ(request("log", json::object()).error(), PlenumProcessError::notRunning());
}

// An installation made with cmake --install into a folder of its own: the
// launcher finds the recorder under the installed program's prefix, and the
// recorder starts there (its core library found through its run-time path,
// not the build tree) and answers "init".
TEST(PlenumEndToEnd, TheInstalledRecorderStartsAndAnswersInit) {
  qmtest::TempDir dir;
  const std::filesystem::path prefix = dir.path() / "prefix";
  base::ChildProcessSpec install;
  install.program = "/usr/bin/cmake";
  install.arguments = {"--install", QUILLMATE_BUILD_DIR, "--prefix", prefix.string()};
  install.timeout = test::kRealTimeout;
  const auto installed = base::ChildProcess::run(install);
  ASSERT_TRUE(installed.ok() && installed.value().succeeded())
      << (installed.ok() ? installed.value().standardOutput + installed.value().standardError
                         : installed.error().message);
  const auto library = prefix / "lib" / "quillmate";
  for (const char* file : {"plenumhost", "libkestrel.so", "libglimpse.so"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(library / file)) << file;
  }
  const auto executable = PlenumProcess::locateExecutable(prefix / "bin");
  ASSERT_EQ(executable, library / "plenumhost");

  test::ConsoleCapture console;
  test::Inbox<int> exits;
  test::ProcessReleaser processes;
  PlenumProcess::Options options;
  options.executable = *executable;
  options.onExit = exits.sink();
  options.environment = recorderEnvironment(dir);
  // Nothing but the recorder's own run-time path leads to its libraries.
  options.environment.erase("LD_LIBRARY_PATH");
  options.environment.erase("PLENUM_GLIMPSE_DYLIB");
  options.runtimeDir = dir.path();
  options.console = &console.console();
  auto process = processes.create(std::move(options));
  ASSERT_TRUE(process->launch().ok());

  test::Inbox<PlenumResult<Reply>> reply;
  const json config = {{"api_url", "https://api.example.test"}, {"restartOnError", false}, {"sdkVersion", "2.0.28"}};
  process->send("init", {{"config", config.dump()}}, reply.sink());
  ASSERT_TRUE(reply.waitForCount(1)) << console.text();
  EXPECT_EQ(reply.items().at(0), PlenumResult<Reply>(Reply())) << console.text();
  // The core library the recorder runs with is the installed one.
  std::ifstream maps("/proc/" + std::to_string(process->pid()) + "/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(mapped.find((library / "libkestrel.so").string()), std::string::npos) << mapped;

  test::Inbox<PlenumResult<Reply>> shutdown;
  process->send("shutdown", json::object(), shutdown.sink());
  ASSERT_TRUE(exits.waitForCount(1));
  EXPECT_EQ(exits.items(), std::vector<int>{0});
}

}  // namespace
}  // namespace quill
