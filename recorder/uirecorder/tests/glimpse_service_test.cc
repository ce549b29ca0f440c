// The binding of the UI recorder library with stand-in libraries: where the
// library is looked for, what a failed load does, the switches that skip
// dumps, which entry point a dump uses, and how results are reported.
#include "plenum/uirecorder/glimpse_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

#include "base/serial_queue.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/desktop.h"
#include "testing/file_lines.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

class Binding : public ::testing::Test {
 protected:
  Binding() {
    ::setenv("GLIMPSE_STAND_IN_LOG", (dir_ / "calls.txt").c_str(), 1);
    // An installation: <prefix>/libexec/quillmate/plenumhost and <prefix>/lib/quillmate.
    fs::create_directories(dir_ / "libexec/quillmate");
    fs::create_directories(dir_ / "lib/quillmate");
  }

  std::shared_ptr<GlimpseService> service() {
    GlimpseService::Options options;
    options.logContext = std::make_shared<LogContext>(sim_.platform.systemLog, nullptr);
    options.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = environment_.find(name);
      if (it == environment_.end()) return std::nullopt;
      return it->second;
    };
    options.executable = dir_ / "libexec/quillmate/plenumhost";
    options.pidsByName = [](const std::string& name) {
      return name == "Mail" ? std::vector<int>{4242, 5151} : std::vector<int>{};
    };
    options.shouldBlockAx = [](int pid, const std::string& site) { return pid == 666; };
    return GlimpseService::create(std::move(options));
  }

  void install(const char* library) { fs::copy_file(library, dir_ / "lib/quillmate/libglimpse.so"); }

  std::vector<std::string> calls() const { return qmtest::fileLines(dir_ / "calls.txt"); }

  std::vector<std::string> logMessages() const {
    std::vector<std::string> messages;
    for (const auto& line : sim_.desktop->logLines()) messages.push_back(line.message);
    return messages;
  }

  bool contains(const std::vector<std::string>& lines, const std::string& text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // record() and its completion.
  bool recordAsync(GlimpseService& glimpse, std::optional<std::int32_t> pid, bool diagnostics,
                   std::optional<std::string> name = std::nullopt) {
    std::promise<bool> done;
    glimpse.record(name, pid, (dir_ / "dump.jsonl").string(), GlimpseService::defaultDurationMs, diagnostics,
                   [&done](bool success) { done.set_value(success); });
    return done.get_future().get();
  }

  qmtest::TempDir dir_;
  platform::sim::SimPlatform sim_ = platform::sim::create();
  std::map<std::string, std::string> environment_;
};

TEST_F(Binding, LooksOnlyAtAbsolutePathsAndNeverTheWorkingDirectory) {
  environment_["PLENUM_GLIMPSE_DYLIB"] = "libglimpse.so";
  const auto paths = service()->librarySearchPaths();
  EXPECT_EQ(paths, (std::vector<fs::path>{dir_ / "lib/quillmate/libglimpse.so", dir_ / "libexec/glimpse/libglimpse.so"}));
  EXPECT_TRUE(contains(logMessages(), "Ignoring PLENUM_GLIMPSE_DYLIB (not an absolute path): libglimpse.so"));

  environment_["PLENUM_GLIMPSE_DYLIB"] = GLIMPSE_STAND_IN;
  EXPECT_EQ(service()->librarySearchPaths().front(), fs::path(GLIMPSE_STAND_IN));
}

TEST_F(Binding, ALibraryWithoutTheEntryPointIsPassedOverForTheInstalledOne) {
  environment_["PLENUM_GLIMPSE_DYLIB"] = GLIMPSE_WITHOUT_ENTRY_POINT;
  install(GLIMPSE_STAND_IN);
  auto glimpse = service();
  EXPECT_TRUE(glimpse->recordSync(std::nullopt, 4242, (dir_ / "dump.jsonl").string(), 2000));
  EXPECT_EQ(calls(), (std::vector<std::string>{"dump 4242 2000 " + (dir_ / "dump.jsonl").string()}));
  EXPECT_TRUE(contains(logMessages(), "Loaded UI recorder dylib from " + (dir_ / "lib/quillmate/libglimpse.so").string()));
}

TEST_F(Binding, AMissingLibraryIsLookedForAgainAtEachCall) {
  auto glimpse = service();
  EXPECT_FALSE(glimpse->recordSync(std::nullopt, 4242, (dir_ / "dump.jsonl").string(), 2000));
  EXPECT_FALSE(recordAsync(*glimpse, 4242, false));
  const auto messages = logMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("Failed to load UI recorder dylib"); }),
            2);
  install(GLIMPSE_STAND_IN);
  EXPECT_TRUE(glimpse->recordSync(std::nullopt, 4242, (dir_ / "dump.jsonl").string(), 2000));
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(Binding, SwitchesThatSkipDumps) {
  install(GLIMPSE_STAND_IN);
  environment_["BOT_FEATURE_FLAGS"] = "OTHER_FLAG,DSDK_DISABLE_UI_DUMPS,MORE";
  auto glimpse = service();
  EXPECT_FALSE(glimpse->recordSync(std::nullopt, 4242, (dir_ / "dump.jsonl").string(), 2000));
  EXPECT_FALSE(recordAsync(*glimpse, 4242, true));
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(contains(logMessages(), "Skipping UI recording (DSDK_DISABLE_UI_DUMPS set)"));

  // TEST_MODE alone is no test mode: the dump is recorded.
  environment_.erase("BOT_FEATURE_FLAGS");
  environment_["TEST_MODE"] = "1";
  EXPECT_TRUE(recordAsync(*glimpse, 4242, false));
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_FALSE(contains(logMessages(), "Skipping UI recording in test mode"));

  // Test mode under the development switch: the queued dump reports success
  // without recording; the synchronous one still records.
  environment_["TEST_MODE"] = "";
  environment_["PLENUM_DESKTOP_SDK_DEV"] = "";
  EXPECT_TRUE(recordAsync(*glimpse, 4242, false));
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(contains(logMessages(), "Skipping UI recording in test mode"));
  EXPECT_TRUE(glimpse->recordSync(std::nullopt, 4242, (dir_ / "dump.jsonl").string(), 2000));
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Binding, ChoosesTheProcessAndTheEntryPoint) {
  install(GLIMPSE_STAND_IN);
  auto glimpse = service();
  const std::string path = (dir_ / "dump.jsonl").string();
  EXPECT_TRUE(recordAsync(*glimpse, 0, true, "Mail"));       // the first process of that name
  EXPECT_TRUE(recordAsync(*glimpse, 4242, false));
  EXPECT_FALSE(recordAsync(*glimpse, 0, false, "Nothing"));  // no such process
  EXPECT_FALSE(recordAsync(*glimpse, -5, false));            // no process has that id
  EXPECT_FALSE(recordAsync(*glimpse, 666, false));           // the guard blocks it
  EXPECT_EQ(calls(), (std::vector<std::string>{"diagnostics 4242 2000 " + path, "dump 4242 2000 " + path}));
  EXPECT_TRUE(contains(logMessages(),
                       "Recording UI (processName: Mail, pid: 0, outputPath: " + path +
                           ", durationMs: 2000, captureDiagnostics: true)"));
}

TEST_F(Binding, ALibraryWithoutDiagnosticsRecordsThePlainDump) {
  install(GLIMPSE_PLAIN_STAND_IN);
  auto glimpse = service();
  EXPECT_TRUE(recordAsync(*glimpse, 4242, true));
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(calls()[0].starts_with("dump 4242"));
}

TEST_F(Binding, AFailedDumpIsLoggedWithItsResult) {
  install(GLIMPSE_STAND_IN);
  auto glimpse = service();
  EXPECT_FALSE(glimpse->recordSync(std::nullopt, 13, (dir_ / "dump.jsonl").string(), 2000));
  EXPECT_FALSE(recordAsync(*glimpse, 13, true));
  const auto messages = logMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "UI recorder failed (pid: 13, durationMs: 2000, result: -1)"), 2);
}

}  // namespace
}  // namespace plenum
