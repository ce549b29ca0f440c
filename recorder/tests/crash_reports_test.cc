// Crash and hang reports: a child that crashes and one whose queue stalls
// leave their reports in the folder; the next start sends them through the
// telemetry transport and removes those the intake took.
#include "plenum/logging/crash_reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/child_process.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> reports(const fs::path& folder, const std::string& kind) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("plenum-" + kind + "-", 0) == 0 && entry.path().extension() == ".report") found.push_back(entry.path());
  }
  return found;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

base::ChildProcessResult runChild(const fs::path& folder, const std::string& mode) {
  auto result = base::ChildProcess::run(
      {PLENUM_CRASH_CHILD, {folder.string(), mode}, true, {}, std::chrono::seconds(120)});
  EXPECT_TRUE(result.ok());
  return result.ok() ? *result : base::ChildProcessResult{};
}

class ScriptedTransport final : public TelemetryTransport {
 public:
  void send(const std::string& url, const std::string& token, std::string body,
            std::function<void(bool)> done) override {
    urls.push_back(url);
    tokens.push_back(token);
    bodies.push_back(std::move(body));
    done(accept.empty() ? true : accept[(bodies.size() - 1) % accept.size()]);
  }
  std::vector<bool> accept;
  std::vector<std::string> urls, tokens, bodies;
};

TEST(CrashReports, AChildThatCrashesLeavesItsSignalStackAndAttributesAndTheNextStartSendsThem) {
  qmtest::TempDir folder;
  const auto child = runChild(folder.path(), "crash");
  ASSERT_EQ(child.signal, SIGSEGV) << child.describeStatus() << child.standardError;
  const auto found = reports(folder.path(), "crash");
  ASSERT_EQ(found.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::lstat(found.front().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = read(found.front());
  EXPECT_NE(text.find("kind: crash\n"), std::string::npos) << text;
  EXPECT_NE(text.find("signal: 11 SIGSEGV\n"), std::string::npos) << text;
  EXPECT_NE(text.find("address: 0x0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("crashHereForTheReport"), std::string::npos) << "the crashing function is named\n" << text;
  EXPECT_NE(text.find("attribute: client_uuid=test-uuid\n"), std::string::npos) << text;

  // A second report the intake refuses stays for the next start.
  fs::copy_file(found.front(), folder.path() / "plenum-crash-9999999999-1-0.report");
  auto transport = std::make_shared<ScriptedTransport>();
  transport->accept = {true, false};
  TelemetrySettings settings;
  settings.intakeUrl = "https://intake.example/logs";
  auto logContext = std::make_shared<LogContext>(nullptr, nullptr);
  sendCrashReports(folder.path(), {settings, transport, &base::Clock::system(),
                                   PlenumLogger(logContext, "PlenumSdk", "CrashReports")});
  ASSERT_EQ(transport->bodies.size(), 2u);
  EXPECT_EQ(transport->urls.front(), "https://intake.example/logs");
  EXPECT_EQ(transport->tokens.front(), settings.clientToken);
  EXPECT_FALSE(fs::exists(found.front()));
  EXPECT_TRUE(fs::exists(folder.path() / "plenum-crash-9999999999-1-0.report"));
  const auto batch = nlohmann::json::parse(transport->bodies.front());
  ASSERT_TRUE(batch.is_array());
  const auto& record = batch.at(0);
  EXPECT_EQ(record.at("level"), "error");
  EXPECT_EQ(record.at("message").get<std::string>().rfind("Crash report: 11 SIGSEGV on thread ", 0), 0u);
  EXPECT_EQ(record.at("attributes").at("client_uuid"), "test-uuid");
  // The stack is demangled for the reader.
  EXPECT_NE(record.at("attributes").at("crash_stack").get<std::string>().find("crashHereForTheReport(int volatile*)"),
            std::string::npos)
      << record.dump(2);
}

TEST(CrashReports, AStalledQueueIsReportedOnceAsAHang) {
  qmtest::TempDir folder;
  const auto child = runChild(folder.path(), "stall");
  ASSERT_TRUE(child.succeeded()) << child.describeStatus() << child.standardError;
  const auto found = reports(folder.path(), "hang");
  ASSERT_EQ(found.size(), 1u);
  const std::string text = read(found.front());
  EXPECT_NE(text.find("kind: hang\n"), std::string::npos) << text;
  EXPECT_NE(text.find("reason: The main queue has not run a task for "), std::string::npos) << text;
  EXPECT_NE(text.find("attribute: exe_name=crash_child\n"), std::string::npos) << text;
  EXPECT_TRUE(reports(folder.path(), "crash").empty());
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
