// PlenumProcess against the scripted stand-in recorder: the child's
// descriptors and environment, command lines, replies, log text, exits and
// concurrent senders.

#include "quill/meetings/plenum_process.h"

#include <fcntl.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/uuid.h"
#include "quill/meetings/plenum_line_buffer.h"
#include "plenum_test_support.h"

namespace quill {
namespace {

using nlohmann::json;
using test::ConsoleCapture;
using test::FakePlenumHost;
using test::Inbox;
using Reply = PlenumProcess::Reply;

class PlenumProcessTest : public ::testing::Test {
 protected:
  // Options that start `host`, printing to `capture`; no callbacks yet.
  static PlenumProcess::Options optionsFor(const FakePlenumHost& host, ConsoleCapture& capture, bool verbose = false) {
    PlenumProcess::Options options;
    options.executable = host.executable();
    options.environment = host.environment();
    options.runtimeDir = host.runtimeDir();
    options.console = &capture.console();
    options.verbose = verbose;
    return options;
  }

  std::shared_ptr<PlenumProcess> makeProcess(const FakePlenumHost& host, bool verbose = false) {
    PlenumProcess::Options options = optionsFor(host, console, verbose);
    options.onIncoming = incoming.sink();
    options.onExit = exits.sink();
    return releaser.create(std::move(options));
  }

  // Sends and waits for the reply.
  static PlenumResult<Reply> request(PlenumProcess& process, const std::string& command,
                                     const json& params = json::object()) {
    Inbox<PlenumResult<Reply>> reply;
    process.send(command, params, reply.sink());
    if (!reply.waitForCount(1)) return base::failure(PlenumProcessError::commandFailed("test: no reply"));
    return reply.items().front();
  }

  // A child that stops reading its input: it hangs in "stall", sent here
  // first, whose reply goes to `replies`.
  std::shared_ptr<PlenumProcess> launchStalled(const FakePlenumHost& host, Inbox<PlenumResult<Reply>>& replies) {
    auto process = makeProcess(host);
    EXPECT_TRUE(process->launch().ok());
    process->send("stall", json::object(), replies.sink());
    EXPECT_TRUE(test::waitUntil([&] { return host.commands().size() == 1; }));
    return process;
  }
  static json stallingScript() { return json::parse(R"({"runs": [{"commands": {"stall": [{"hang": true}]}}]})"); }

  ConsoleCapture console;
  Inbox<PlenumIncoming> incoming;
  Inbox<int> exits;
  test::ProcessReleaser releaser;
};

TEST_F(PlenumProcessTest, ChildGetsExactlyFourDescriptorsItsPathAndTheEnvironment) {
  FakePlenumHost host(json::object());
  // A descriptor of the application that is not close-on-exec stays ours.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());
  ::close(stray);
  EXPECT_TRUE(process->launch().ok());  // running already: starts nothing
  EXPECT_GT(process->pid(), 0);
  ASSERT_TRUE(request(*process, "ping").ok());

  const auto runs = host.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["argv"], json::array({host.executable().string()}));
  EXPECT_EQ(runs[0]["fds"], json::array({0, 1, 2, 3}));
  const json& env = runs[0]["env"];
  EXPECT_EQ(env["QM_INHERITED"], "yes");
  EXPECT_EQ(env["GST_PLENUM_DEBUG"],
            "2,transcriber:4,rtewebsocketsink:4,rtewebhooksink:4,audiomixer:4,galleryview:4,dsdks3sink:5");
  EXPECT_EQ(env["GST_DEBUG"],
            "3,GST_CAPS:3,GST_SCHEDULING:2,GST_PADS:2,video-scaler:1,transcriber:4,filebuffereds3sink:4,"
            "seekables3sink:4,rtpsession:1,audioresample:1,videodecoder:2,basesink:2,webrtcbin:2,websocketsink:4,"
            "audiomixer:4,galleryview:4,removeonsinkeosbin:4,fallbackswitch:6,sendmessageonsinkeosbin:4,dsdks3sink:5");
  EXPECT_EQ(env["GST_REGISTRY_FORK"], "no");
  EXPECT_EQ(env["RUST_BACKTRACE"], "full");
  EXPECT_EQ(env["ORC_CODE"], "backup");
  const auto dotDir = host.runtimeDir() / "quillmate-plenum-gst";
  EXPECT_EQ(env["GST_DEBUG_DUMP_DOT_DIR"], dotDir.string());
  struct stat info {};
  ASSERT_EQ(::stat(dotDir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The recorder's test mode is no switch a user's environment can flip: it
// reaches the recorder only from a development run.
TEST(PlenumProcessEnvironment, TheRecordersTestHooksPassOnlyInDevelopment) {
  const qmtest::TempDir dir;
  const struct {
    std::optional<std::string> environment;
    bool passed;
  } cases[] = {{std::nullopt, false}, {"production", false}, {"development", true}, {"Development", true}};
  for (const auto& c : cases) {
    PlenumProcess::EnvironmentMap environment{{"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", ""}, {"HOME", "/h"}};
    if (c.environment) environment["ENVIRONMENT"] = *c.environment;
    const auto entries = PlenumProcess::childEnvironment(environment, dir.path());
    auto has = [&](const std::string& entry) { return std::find(entries.begin(), entries.end(), entry) != entries.end(); };
    EXPECT_EQ(has("TEST_MODE=1"), c.passed) << c.environment.value_or("none");
    EXPECT_EQ(has("PLENUM_DESKTOP_SDK_DEV="), c.passed) << c.environment.value_or("none");
    EXPECT_TRUE(has("HOME=/h"));
  }
}

TEST_F(PlenumProcessTest, CommandsAreNumberedLinesWithUpperCaseIds) {
  FakePlenumHost host(json::object());
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());
  ASSERT_TRUE(request(*process, "first", {{"a", 1}}).ok());
  // Text that is not UTF-8 cannot go out; the command still takes its number.
  EXPECT_EQ(request(*process, "broken", {{"name", "\xFF"}}).error().description(),
            "Could not decode Plenum SDK output: could not encode broken");
  ASSERT_TRUE(request(*process, "second", {{"config", R"({"x":"y"})"}}).ok());

  const auto commands = host.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["writeSequence"], 1);
  EXPECT_EQ(commands[1]["writeSequence"], 3);
  EXPECT_EQ(commands[0]["params"], json({{"a", 1}}));
  EXPECT_EQ(commands[1]["params"], json({{"config", R"({"x":"y"})"}}));
  for (const auto& command : commands) {
    const std::string id = command["commandId"];
    auto uuid = base::Uuid::parse(id);
    ASSERT_TRUE(uuid) << id;
    EXPECT_EQ(uuid->toString(), id);
  }
  EXPECT_NE(commands[0]["commandId"], commands[1]["commandId"]);
}

TEST_F(PlenumProcessTest, RepliesSettleTheCommandsThatWaitForThem) {
  FakePlenumHost host(json::parse(R"({"runs": [{"commands": {
      "prepare": [{"reply": "success", "result": "w-9"}],
      "object": [{"reply": "success", "result": {"k": "v"}}],
      "reject": [{"reply": "error", "result": "No such window"}],
      "rejectPlainly": [{"reply": "error", "result": 5}],
      "rejectSilently": [{"reply": "error"}],
      "orphan": [{"line": "plenum_command|{\"type\":\"response\",\"status\":\"success\",\"commandId\":\"NOBODY\",\"result\":1}"},
                 {"reply": "success"}]}}]})"));
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());

  const struct {
    const char* command;
    PlenumResult<Reply> expected;
  } cases[] = {
      {"unscripted", Reply()},
      {"prepare", Reply(json("w-9"))},
      {"object", Reply(json({{"k", "v"}}))},
      {"reject", base::failure(PlenumProcessError::commandFailed("No such window"))},
      {"rejectPlainly", base::failure(PlenumProcessError::commandFailed("The Plenum SDK rejected the command"))},
      {"rejectSilently", base::failure(PlenumProcessError::commandFailed("The Plenum SDK rejected the command"))},
      {"orphan", Reply()},
  };
  for (const auto& c : cases) EXPECT_EQ(request(*process, c.command), c.expected) << c.command;

  // Every response reaches onIncoming, the one that nobody waits for too.
  ASSERT_TRUE(incoming.waitForCount(std::size(cases) + 1));
  bool sawOrphan = false;
  for (const auto& item : incoming.items()) {
    const auto& response = std::get<PlenumIncoming::Response>(item.value);
    if (response.commandId == "NOBODY") sawOrphan = response.success && response.result == json(1);
  }
  EXPECT_TRUE(sawOrphan);
}

TEST_F(PlenumProcessTest, EventsOnBothPipesLogTextOnlyWhenVerbose) {
  const json script = json::parse(R"({"runs": [{"start": [
      {"event": "meeting-detected", "payload": {"window": {"id": "w1"}}},
      {"line": "plenum_command|not json"},
      {"line": "hello from the recorder", "fd": 1},
      {"line": "trouble on stderr", "fd": 2},
      {"line": "plenum_command|{\"type\":\"event\",\"event\":\"{\\\"type\\\":\\\"network-status\\\",\\\"payload\\\":{}}\"}", "fd": 1},
      {"exit": 0}]}]})");
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    ConsoleCapture capture;
    FakePlenumHost host(script);
    Inbox<PlenumIncoming> events;
    test::ProcessReleaser processes;
    PlenumProcess::Options options = optionsFor(host, capture, verbose);
    options.onIncoming = events.sink();
    auto process = processes.create(std::move(options));
    ASSERT_TRUE(process->launch().ok());

    ASSERT_TRUE(events.waitForCount(2));
    std::vector<std::string> names;
    for (const auto& item : events.items()) names.push_back(std::get<PlenumIncoming::Event>(item.value).type);
    std::sort(names.begin(), names.end());  // the two pipes are read independently
    EXPECT_EQ(names, (std::vector<std::string>{"meeting-detected", "network-status"}));
    EXPECT_TRUE(test::waitUntil([&] { return capture.contains("exited unexpectedly with code 0"); }));
    EXPECT_TRUE(
        test::waitUntil([&] { return capture.contains("\u274C [plenum] Unparseable protocol line: not json\n"); }));
    if (verbose) {
      EXPECT_TRUE(test::waitUntil([&] { return capture.contains("[plenum-log] hello from the recorder\n"); }));
      EXPECT_TRUE(test::waitUntil([&] { return capture.contains("[plenum-stderr] trouble on stderr\n"); }));
    } else {
      EXPECT_FALSE(capture.contains("hello from the recorder"));
      EXPECT_FALSE(capture.contains("trouble on stderr"));
    }
  }
}

// A reader thread has a small stack: lines nested deeper than the protocol
// allows are refused when they are parsed, before anything walks them.
TEST_F(PlenumProcessTest, DeeplyNestedLinesAreRefusedOnTheReaderThread) {
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
  const std::string event = json{{"type", "event"}, {"event", R"({"type":"x","payload":{"a":)" + deep + "}}"}}.dump();
  const std::string response = R"({"type":"response","status":"success","commandId":"A","result":)" + deep + "}";
  FakePlenumHost host(json{{"runs", {{{"start", {{{"line", "plenum_command|" + event}},
                                                 {{"line", "plenum_command|" + response}},
                                                 {{"event", "network-status"}, {"payload", json::object()}}}}}}}});
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());

  ASSERT_TRUE(incoming.waitForCount(1));
  EXPECT_EQ(std::get<PlenumIncoming::Event>(incoming.items()[0].value).type, "network-status");
  const std::string fault = "\u274C [plenum] ";
  EXPECT_TRUE(test::waitUntil([&] { return console.contains(fault + "Unparseable event: " + event.substr(0, 200)); }));
  EXPECT_TRUE(console.contains(fault + "Unparseable protocol line: " + response.substr(0, 200)));
  EXPECT_EQ(incoming.size(), 1u);
}

// A line without its end would grow the reader's buffer without limit: past
// the bound it is one decode failure, and the lines after it are read.
TEST_F(PlenumProcessTest, AnOverLongLineIsOneDecodeFailureAndTheNextLinesAreRead) {
  const std::string huge = "plenum_command|" + std::string(PlenumLineBuffer::kMaxLineLength + 10, 'x');
  FakePlenumHost host(json{{"runs", {{{"start", {{{"line", huge}},
                                                 {{"line", huge}, {"fd", 1}},
                                                 {{"event", "network-status"}, {"payload", json::object()}}}}}}}});
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());

  ASSERT_TRUE(incoming.waitForCount(1));
  EXPECT_EQ(std::get<PlenumIncoming::Event>(incoming.items()[0].value).type, "network-status");
  const std::string failure = "\u274C [plenum] Could not decode Plenum SDK output: line longer than 1048576 bytes\n";
  auto failures = [&] {
    const std::string text = console.text();
    std::size_t count = 0;
    for (auto at = text.find(failure); at != std::string::npos; at = text.find(failure, at + 1)) ++count;
    return count;
  };
  EXPECT_TRUE(test::waitUntil([&] { return failures() == 2; }));  // one for each protocol pipe
  EXPECT_EQ(console.text().find("xxxx"), std::string::npos);
}

TEST(PlenumProcessVerbose, OnlyExactlyOneSwitchesItOn) {
  const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, false}, {"1", true},   {"true", false},
                                                               {"01", false},         {"1 ", false}, {"", false}};
  for (const auto& [value, on] : cases) {
    EnvironmentLookup lookup = [value = value](std::string_view name) -> std::optional<std::string> {
      return name == "QUILLMATE_PLENUM_VERBOSE" ? value : std::nullopt;
    };
    EXPECT_EQ(PlenumProcess::verboseSwitch(lookup), on) << value.value_or("(unset)");
  }
}

TEST_F(PlenumProcessTest, AnExitFailsEveryWaitingCommandWithItsCode) {
  const struct {
    const char* name;
    json action;
    int code;
  } cases[] = {{"exit status", {{"exit", 3}}, 3}, {"killed", {{"signal", 9}}, -9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture capture;
    json script = json::parse(R"({"runs": [{"commands": {"wait": []}}]})");
    script["runs"][0]["commands"]["die"] = json::array({c.action});
    FakePlenumHost host(script);
    Inbox<int> exited;
    test::ProcessReleaser processes;
    PlenumProcess::Options options = optionsFor(host, capture);
    options.onExit = exited.sink();
    auto process = processes.create(std::move(options));
    ASSERT_TRUE(process->launch().ok());

    Inbox<PlenumResult<Reply>> replies;
    process->send("wait", json::object(), replies.sink());
    process->send("die", json::object(), replies.sink());
    ASSERT_TRUE(replies.waitForCount(2));
    const auto expected = PlenumProcessError::commandFailed("The Plenum SDK process exited (code " +
                                                            std::to_string(c.code) + ") before responding");
    for (const auto& reply : replies.items()) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), expected);
    }
    ASSERT_TRUE(exited.waitForCount(1));
    EXPECT_EQ(exited.items(), std::vector<int>{c.code});
    EXPECT_TRUE(capture.contains("\u274C [plenum] Plenum SDK exited unexpectedly with code " + std::to_string(c.code)));
    EXPECT_EQ(process->pid(), -1);
    EXPECT_EQ(request(*process, "after"), PlenumResult<Reply>(base::failure(PlenumProcessError::notRunning())));
  }
}

// The child answers and leaves at once, as plenumhost does for "shutdown":
// its reply may still wait in the pipe behind other lines when the exit is
// seen, and must settle the command all the same.
TEST_F(PlenumProcessTest, AReplyWrittenJustBeforeTheExitStillSettlesItsCommand) {
  json actions = json::array();
  for (int i = 0; i < 20000; ++i) actions.push_back({{"line", "busy " + std::to_string(i)}});
  actions.push_back({{"reply", "success"}, {"result", "bye"}});
  actions.push_back({{"exit", 0}});
  json script;
  script["runs"] = json::array({{{"commands", {{"shutdown", actions}}}}});
  FakePlenumHost host(script);
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());
  process->expectExit();
  auto reply = request(*process, "shutdown");
  ASSERT_TRUE(reply.ok()) << reply.error().text;
  EXPECT_EQ(reply.value(), json("bye"));
}

TEST_F(PlenumProcessTest, TerminateEndsTheChildAsAnExpectedExit) {
  FakePlenumHost host(stallingScript());
  Inbox<PlenumResult<Reply>> reply;
  auto process = launchStalled(host, reply);
  EXPECT_TRUE(process->terminate());
  ASSERT_TRUE(reply.waitForCount(1));
  EXPECT_EQ(reply.items()[0].error().description(), "The Plenum SDK process exited (code -15) before responding");
  ASSERT_TRUE(exits.waitForCount(1));
  EXPECT_EQ(exits.items(), std::vector<int>{-15});
  EXPECT_FALSE(console.contains("exited unexpectedly"));
  EXPECT_FALSE(process->terminate());
}

TEST_F(PlenumProcessTest, LaunchFailuresStartNothing) {
  qmtest::TempDir dir;
  const auto notExecutable = dir.write("plain", "data");
  const auto notAProgram = dir.write("garbage", "\x01\x02\x03 not a program");
  std::filesystem::permissions(notAProgram, std::filesystem::perms::owner_all);
  const struct {
    std::filesystem::path path;
    PlenumProcessError error;
    std::string description;
  } cases[] = {
      {dir / "missing", PlenumProcessError::executableMissing((dir / "missing").string()),
       "Plenum SDK executable not found at " + (dir / "missing").string()},
      {notExecutable, PlenumProcessError::executableMissing(notExecutable.string()),
       "Plenum SDK executable not found at " + notExecutable.string()},
      {dir.path(), PlenumProcessError::executableMissing(dir.path().string()),
       "Plenum SDK executable not found at " + dir.path().string()},
      {notAProgram, PlenumProcessError::spawnFailed(ENOEXEC),
       "Failed to launch the Plenum SDK process (posix_spawn " + std::to_string(ENOEXEC) + ")"},
  };
  for (const auto& c : cases) {
    PlenumProcess::Options options;
    options.executable = c.path;
    options.runtimeDir = dir.path();
    auto process = releaser.create(std::move(options));
    auto launched = process->launch();
    ASSERT_FALSE(launched.ok()) << c.path;
    EXPECT_EQ(launched.error(), c.error);
    EXPECT_EQ(launched.error().description(), c.description);
    EXPECT_EQ(process->pid(), -1);
    EXPECT_EQ(request(*process, "x").error(), PlenumProcessError::notRunning());
  }
}

TEST_F(PlenumProcessTest, ConcurrentLargeCommandsNeverInterleave) {
  FakePlenumHost host(json::object());
  auto process = makeProcess(host);
  ASSERT_TRUE(process->launch().ok());

  constexpr int kThreads = 8;
  constexpr int kPerThread = 12;
  Inbox<PlenumResult<Reply>> replies;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      // Far beyond the size a pipe writes in one piece (PIPE_BUF, 4096 bytes).
      const json params = {{"blob", std::string(100000 + t * 1000, static_cast<char>('a' + t))}};
      for (int i = 0; i < kPerThread; ++i) process->send("big", params, replies.sink());
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(replies.waitForCount(kThreads * kPerThread));
  for (const auto& reply : replies.items()) EXPECT_TRUE(reply.ok());

  const auto commands = host.commands();
  ASSERT_EQ(commands.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    ASSERT_EQ(commands[i].value("command", "<invalid>"), "big") << commands[i].dump();
    EXPECT_EQ(commands[i]["writeSequence"], i + 1);  // lines leave in the order of their numbers
  }
}

TEST_F(PlenumProcessTest, WritersBlockedOnAChildThatStoppedReadingFailWhenItEnds) {
  FakePlenumHost host(stallingScript());
  Inbox<PlenumResult<Reply>> replies;
  auto process = launchStalled(host, replies);

  // The pipe fills up; these writers wait inside send().
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] { process->send("big", {{"blob", std::string(1 << 20, 'x')}}, replies.sink()); });
  }
  ASSERT_TRUE(process->terminate());
  for (auto& sender : senders) sender.join();  // no SIGPIPE ends this process
  ASSERT_TRUE(replies.waitForCount(5));
  for (const auto& reply : replies.items()) {
    ASSERT_FALSE(reply.ok());
    const std::string text = reply.error().description();
    EXPECT_TRUE(text == "The Plenum SDK process exited (code -15) before responding" ||
                text == "Failed writing big to the Plenum SDK (errno 32)" ||
                text == "The Plenum SDK process is not running")
        << text;
  }
}

// A line sent without waiting goes out when the pipe has room, even to a
// child that no longer reads, and fails at once while another line is stuck
// in the pipe.
TEST_F(PlenumProcessTest, SendingWithoutWaitingNeverBlocks) {
  FakePlenumHost host(stallingScript());
  Inbox<PlenumResult<Reply>> replies;
  auto process = launchStalled(host, replies);

  process->send("shutdown", json::object(), replies.sink(), PlenumProcess::Delivery::withoutWaiting);
  EXPECT_EQ(replies.size(), 0u);  // written, and waiting for an answer
  std::thread sender([&] { process->send("big", {{"blob", std::string(1 << 20, 'x')}}, replies.sink()); });
  // Until the big line holds the pipe, such lines still go in.
  Inbox<PlenumResult<Reply>> refused;
  EXPECT_TRUE(test::waitUntil([&] {
    process->send("shutdown", json::object(), refused.sink(), PlenumProcess::Delivery::withoutWaiting);
    for (const auto& reply : refused.items()) {
      if (!reply.ok() && reply.error().description() == "Failed writing shutdown to the Plenum SDK (errno 11)") {
        return true;
      }
    }
    return false;
  }));
  ASSERT_TRUE(process->terminate());
  sender.join();
  // The reaper settles the lines still waiting, then reports the exit.
  ASSERT_TRUE(exits.waitForCount(1));
}

TEST(PlenumProcessLocation, FindsTheRecorderBesideInLibexecOrInTheBuildTree) {
  qmtest::TempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_EQ(PlenumProcess::locateExecutable(bin), std::nullopt);

  auto install = [](const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  // A file that may not be run does not count.
  std::filesystem::create_directories(dir / "recorder");
  std::ofstream(dir / "recorder" / "plenumhost") << "#";
  EXPECT_EQ(PlenumProcess::locateExecutable(bin), std::nullopt);
  std::filesystem::permissions(dir / "recorder" / "plenumhost", std::filesystem::perms::owner_all);
  EXPECT_EQ(PlenumProcess::locateExecutable(bin), dir / "recorder" / "plenumhost");
  install(dir / "lib" / "quillmate" / "plenumhost");
  EXPECT_EQ(PlenumProcess::locateExecutable(bin), dir / "lib" / "quillmate" / "plenumhost");
  install(bin / "plenumhost");
  EXPECT_EQ(PlenumProcess::locateExecutable(bin), bin / "plenumhost");

  // The build's own program finds the build's recorder.
  EXPECT_EQ(PlenumProcess::locateExecutable(QUILLMATE_PROGRAM_DIR),
            std::filesystem::path(PLENUMHOST_PATH).lexically_normal());
}

}  // namespace
}  // namespace quill
