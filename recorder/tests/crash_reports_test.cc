// Crash and hang reports of the real plenumhost: one that aborts, and one
// whose queue is stalled in development, leave their reports in the private
// runtime folder; the next start sends them to the telemetry intake and
// removes those the intake took.
#include "plenum/logging/crash_reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <fstream>
#include <nlohmann/json.hpp>

#include "testing/loopback_server.h"
#include "testing/plenum_client.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<fs::path> reports(const fs::path& folder, const std::string& kind) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("plenum-" + kind + "-", 0) == 0 && entry.path().extension() == ".report") found.push_back(entry.path());
  }
  return found;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A plenumhost of the simulated desktop whose reports go to `intake`, in
// `dir` (its runtime folder is dir/plenum), with `environment` added.
qmtest::PlenumClient::Options hostOptions(const qmtest::TempDir& dir, const qmtest::LoopbackServer& intake,
                                          std::map<std::string, std::string> environment = {}) {
  const json scene = {{"settings", {{"telemetry.intakeUrl", intake.url("/logs")}, {"telemetry.clientToken", "client"}}}};
  environment.insert({{"PLENUM_PLATFORM", dir.write("scene.json", scene.dump()).string()},
                      {"XDG_RUNTIME_DIR", dir.path().string()},
                      {"TMPDIR", dir.path().string()}});
  return {PLENUMHOST_PATH, std::move(environment), dir.path().string()};
}

// The records of the reports the intake received.
std::vector<json> sentReports(const qmtest::LoopbackServer& intake) {
  std::vector<json> records;
  for (const auto& request : intake.requests()) {
    const auto batch = json::parse(request.body, nullptr, false);
    if (!batch.is_array()) continue;
    for (const auto& record : batch) {
      const std::string message = record.value("message", "");
      if (message.rfind("Crash report: ", 0) == 0 || message.rfind("Hang report: ", 0) == 0) records.push_back(record);
    }
  }
  return records;
}

TEST(CrashReports, AnAbortedPlenumhostLeavesItsSignalStackAndSdkVersionAndTheNextStartSendsThem) {
  qmtest::TempDir dir;
  qmtest::LoopbackServer intake;
  intake.post(".*", [](const qmtest::ReceivedRequest& request, qmtest::ServerResponse& response) {
    response.status = request.body.find("refuse_me") == std::string::npos ? 202 : 500;
  });
  const fs::path folder = dir.path() / "plenum";
  {
    qmtest::PlenumClient host(hostOptions(dir, intake));
    ASSERT_TRUE(host.init({{"sdkVersion", "4.5.6-test"}}));
    host.send("unexpectedShutdown");
    ASSERT_EQ(host.waitForExit(), -SIGABRT);
  }
  const auto found = reports(folder, "crash");
  ASSERT_EQ(found.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::lstat(found.front().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = read(found.front());
  EXPECT_EQ(text.rfind("kind: crash\nthread: ", 0), 0u) << text;
  EXPECT_NE(text.find("signal: 6 SIGABRT\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CommandServer"), std::string::npos) << "the command that aborted is on the stack\n" << text;
  EXPECT_NE(text.find("attribute: sdk_version=4.5.6-test\n"), std::string::npos) << text;

  // The next start sends it (its stack demangled) and removes it once
  // taken; a copy the intake refuses stays for the start after.
  const fs::path refused = folder / "plenum-crash-9999999999-1-0.report";
  std::ofstream(refused) << text << "attribute: refuse_me=1\n";
  qmtest::PlenumClient next(hostOptions(dir, intake));
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return sentReports(intake).size() >= 2 && !fs::exists(found.front());
  }));
  EXPECT_TRUE(fs::exists(refused));
  auto sent = sentReports(intake);
  std::erase_if(sent, [](const json& record) { return record.at("attributes").contains("refuse_me"); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().at("level"), "error");
  EXPECT_EQ(sent.front().at("message").get<std::string>().rfind("Crash report: 6 SIGABRT on thread ", 0), 0u);
  EXPECT_EQ(sent.front().at("attributes").at("sdk_version"), "4.5.6-test");
  EXPECT_NE(sent.front().at("attributes").at("crash_stack").get<std::string>().find("plenum::CommandServer::"),
            std::string::npos)
      << sent.front().dump(2);
}

// The hang reports in `folder` by the line of work they tell of.
std::map<std::string, std::vector<std::string>> hangReportsByLine(const fs::path& folder) {
  std::map<std::string, std::vector<std::string>> byLine;
  for (const auto& path : reports(folder, "hang")) {
    std::string text = read(path);
    const auto reason = text.find("\nreason: ");
    const auto line = reason == std::string::npos ? "" : text.substr(reason + 9, text.find(' ', reason + 9) - reason - 9);
    byLine[line].push_back(std::move(text));
  }
  return byLine;
}

// The reports among `texts` that hold `part` (a function of their stack).
std::vector<std::string> holding(const std::vector<std::string>& texts, const std::string& part) {
  std::vector<std::string> found;
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(found),
               [&](const std::string& text) { return text.find(part) != std::string::npos; });
  return found;
}

// The first command after "init" (once "init" has answered) holds the line
// until the watch reported the task that holds it; that report is the held
// thread's: its stack shows the stalled function. Whatever else of the line
// was slow enough to be reported on a loaded machine ("init" itself, say,
// each as a task of its own), the stall is reported, once. A thread that
// waits for the stalled queue (the command thread, whose error event goes
// through the callback queue) is reported as well, with its own stack.
TEST(CrashReports, AStalledPlenumhostQueueLeavesAHangReportWithTheStalledThreadsStack) {
  for (const std::string line : {"PlenumDesktopSdk.callbackQueue", "CommandServer.thread"}) {
    SCOPED_TRACE(line);
    qmtest::TempDir dir;
    qmtest::LoopbackServer intake;
    intake.respond("POST", ".*", 202, "");
    qmtest::PlenumClient host(hostOptions(dir, intake,
                                          {{"PLENUM_DESKTOP_SDK_DEV", "1"},
                                           {"TEST_SPEED_MODIFIER", "0.1"},
                                           {"PLENUM_DEV_STALL_LINE", line}}));
    auto init = host.init({{"sdkVersion", "7.8.9-test"}});
    ASSERT_TRUE(init && init->success);
    const bool queue = line != "CommandServer.thread";
    // Held by this line (in place, or by the queue's task it posts), answered once the report released it.
    if (queue) {
      ASSERT_TRUE(host.sendRaw("not a command"));
    }
    auto answered = host.request("log", {{"log", "after the stall"}, {"level", "info"}});
    EXPECT_TRUE(answered && answered->success) << "the process goes on after its stack was taken";
    if (queue) {
      EXPECT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& event) { return event.type == "error"; }))
          << "the command that waited for the queue went on";
    }

    auto byLine = hangReportsByLine(dir.path() / "plenum");
    const auto stalled = holding(byLine[line], "DevelopmentStall4hold");
    ASSERT_EQ(stalled.size(), 1u) << "the stall is reported once, with the stalled function on its stack";
    const std::string& text = stalled.front();
    EXPECT_EQ(text.rfind("kind: hang\nthread: ", 0), 0u) << text;
    EXPECT_NE(text.find("reason: " + line + " has been running one task for "), std::string::npos) << text;
    EXPECT_NE(text.find("attribute: sdk_version=7.8.9-test\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("HangWatchdog"), std::string::npos) << "not the watchdog's own stack\n" << text;
    if (queue) {
      // (Not "init" sending its own events, should it have been slow enough to be reported there.)
      auto waiting = holding(byLine["CommandServer.thread"], "PlenumDesktopSdk9sendEvent");
      std::erase_if(waiting, [](const std::string& text) { return text.find("finishInitialize") != std::string::npos; });
      ASSERT_EQ(waiting.size(), 1u) << "the thread that waits for the queue, with its own stack";
      EXPECT_EQ(waiting.front().find("HangWatchdog"), std::string::npos) << waiting.front();
    }
    EXPECT_TRUE(reports(dir.path() / "plenum", "crash").empty());
  }
}

// Every thread has a signal stack of its own: an overflow of a pool
// worker's stack, far from the thread that installed the reporter, is
// reported with that thread's stack.
TEST(CrashReports, AStackOverflowOnAWorkerThreadLeavesACrashReport) {
  qmtest::TempDir dir;
  qmtest::LoopbackServer intake;
  intake.respond("POST", ".*", 202, "");
  qmtest::PlenumClient host(
      hostOptions(dir, intake, {{"PLENUM_DESKTOP_SDK_DEV", "1"}, {"PLENUM_DEV_STACK_OVERFLOW", "1"}}));
  auto init = host.init({{"sdkVersion", "3.2.1-test"}});
  ASSERT_TRUE(init && init->success);
  host.send("log", {{"log", "overflow now"}, {"level", "info"}});
  ASSERT_EQ(host.waitForExit(), -SIGSEGV);
  const auto found = reports(dir.path() / "plenum", "crash");
  ASSERT_EQ(found.size(), 1u);
  const std::string text = read(found.front());
  EXPECT_EQ(text.rfind("kind: crash\nthread: ", 0), 0u) << text;
  EXPECT_NE(text.find("signal: 11 SIGSEGV\n"), std::string::npos) << text;
  EXPECT_NE(text.find("descendWithoutEnd"), std::string::npos) << "the overflowing function is on the stack\n" << text;
  EXPECT_NE(text.find("attribute: sdk_version=3.2.1-test\n"), std::string::npos) << text;
  const auto thread = std::stoi(text.substr(text.find("\nthread: ") + 9));
  EXPECT_NE(thread, host.pid()) << "a worker, not the main thread that installed the reporter";
}

TEST(CrashReports, WithoutAnIntakeOnlyTheNewestReportsAreKept) {
  qmtest::TempDir folder;
  for (int i = 0; i < 14; ++i) {
    std::ofstream(folder.path() / ("plenum-crash-17000000" + std::to_string(10 + i) + "-1-0.report")) << "kind: crash\n";
  }
  std::ofstream(folder.path() / "other.txt") << "not a report";
  auto logContext = std::make_shared<LogContext>(nullptr, nullptr);
  sendCrashReports(folder.path(), {TelemetrySettings{}, nullptr, &base::Clock::system(),
                                   PlenumLogger(logContext, "PlenumSdk", "CrashReports")});
  EXPECT_EQ(reports(folder.path(), "crash").size(), kMaxKeptReports);
  EXPECT_FALSE(fs::exists(folder.path() / "plenum-crash-1700000010-1-0.report"));
  EXPECT_TRUE(fs::exists(folder.path() / "plenum-crash-1700000023-1-0.report"));
  EXPECT_TRUE(fs::exists(folder.path() / "other.txt"));
}

}  // namespace
}  // namespace plenum
