// readerdump as users run it, on browser data a real Chromium wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "base/child_process.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

Run readerdump(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
  base::ChildProcessSpec spec;
  spec.program = READERDUMP_PATH;
  spec.arguments = std::move(arguments);
  spec.environment = std::move(environment);
  spec.timeout = std::chrono::seconds(30);
  auto result = base::ChildProcess::run(spec);
  if (!result) return {};
  return {result->exitCode.value_or(-1), result->standardOutput, result->standardError};
}

TEST(ReaderdumpTeamsLink, PrintsTheLinkOfTheTeamsRecordsInAProfile) {
  // The browser config folder a real Chromium wrote through the stand-in
  // Teams page.
  auto run = readerdump({"teams-link", (fs::path(BROWSER_FIXTURES) / "teams").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  const auto line = nlohmann::json::parse(run.out);
  // The newer call started on 2026-12-10: an old meeting, which the
  // detector does not take, though the scan selects it.
  EXPECT_EQ(line, nlohmann::json::parse(R"({"url": null, "selected": "https://teams.microsoft.com/meet/3141592653?p=Fx7Kq2",
                                             "tier": "stale"})"));
}

TEST(ReaderdumpTeamsLink, AFailedScanIsTold) {
  // The core library answers with a failure (its test script says so).
  qmtest::TempDir dir;
  const auto script = dir.write("script.jsonl", R"({"do":"idb_scan","return":-1})" "\n");
  auto run = readerdump({"teams-link", dir.path().string()}, {{"KESTREL_SCRIPT", script.string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "readerdump: teamsIndexedDBSelectedURL: null/undecodable FFI result\n");
}

TEST(ReaderdumpTeamsLink, AProfileWithoutTeamsRecordsHasNoLink) {
  qmtest::TempDir config;
  fs::create_directories(config.path() / "Default" / "IndexedDB" / "https_example.com_0.indexeddb.leveldb");
  auto run = readerdump({"teams-link", config.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"url\":null}\n");
}

TEST(ReaderdumpTeamsLink, UsageFaultsAreTold) {
  const std::vector<std::vector<std::string>> cases = {{"teams-link"}, {"teams-link", "a", "b"}};
  for (const auto& arguments : cases) {
    auto run = readerdump(arguments);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(arguments);
    EXPECT_NE(run.err.find("usage"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  auto missing = readerdump({"teams-link", "/nonexistent/folder"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/nonexistent/folder is no folder"), std::string::npos);
}

}  // namespace
