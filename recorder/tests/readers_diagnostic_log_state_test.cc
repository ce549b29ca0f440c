// The test harness's diagnostic state file: decoding, refusals, location.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/readers/reader_environment.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

TEST(DiagnosticLogState, DecodesEachMemberOnItsOwnAndRefusesWhatIsNotAnObject) {
  qmtest::TempDir dir;
  struct Case {
    std::string content;
    std::optional<DiagnosticLogState> expected;
  };
  DiagnosticLogState full;
  full.micHealthState = "ok";
  full.micActive = true;
  full.chromeTabs = std::vector<std::string>{"https://meet.google.com/abc-defg-hij"};
  full.mouseIdleMs = 2500;
  full.teamsLink = "https://teams.example/l/1";
  full.safariTabs = std::vector<std::string>{};
  full.screenShareActive = false;
  full.remoteScreenShareActive = true;
  full.googleMeetIndexedDB = GoogleMeetIndexedDBResult{"c1", "s1", "abc-defg-hij", "Standup"};
  DiagnosticLogState wrongTypes;
  wrongTypes.googleMeetIndexedDB = GoogleMeetIndexedDBResult{"c1", "s1", "m1", std::nullopt};
  DiagnosticLogState noRecord;
  noRecord.micActive = false;
  const std::vector<Case> cases = {
      {R"({"mic_health_state":"ok","mic_active":true,"chrome_tabs":["https://meet.google.com/abc-defg-hij"],
          "mouse_idle_ms":2500,"teams_link":"https://teams.example/l/1","safari_tabs":[],
          "screen_share_active":false,"remote_screen_share_active":true,"other":1,
          "google_meet_indexeddb":{"meeting_code":"abc-defg-hij","space_id":"s1","client_id":"c1","title":"Standup"}})",
       full},
      {R"({"mic_active":"true","mouse_idle_ms":2.5,"chrome_tabs":["a",1],"teams_link":7,
          "google_meet_indexeddb":{"meeting_code":"m1","space_id":"s1","client_id":"c1","title":3}})",
       wrongTypes},
      {R"({"mic_active":false,"google_meet_indexeddb":{"meeting_code":"m1","space_id":"s1"}})", noRecord},
      {"{}", DiagnosticLogState{}},
      {"[1,2]", std::nullopt},
      {"42", std::nullopt},
      {"not json", std::nullopt},
      {std::string(200, '[') + std::string(200, ']'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDiagnosticLogState(dir.write("diagnostic.log", c.content)), c.expected) << c.content;
  }
  EXPECT_EQ(readDiagnosticLogState(dir / "missing.log"), std::nullopt);
  // A link is never followed, even to a good file.
  std::filesystem::create_symlink(dir / "diagnostic.log", dir / "link.log");
  dir.write("diagnostic.log", "{}");
  EXPECT_EQ(readDiagnosticLogState(dir / "link.log"), std::nullopt);
}

TEST(DiagnosticLogState, LivesWhereTheHarnessWritesItAndCountsOnlyInTestMode) {
  ::unsetenv("TEST_TARGET_BUNDLE_ID_REMAP");
  EXPECT_EQ(diagnosticLogPath(), "/tmp/ui-emulator/diagnostic.log");
  for (const auto& [remap, path] : std::vector<std::pair<std::string, std::string>>{
           {"com.example.app", "/tmp/ui-emulator/com.example.app/diagnostic.log"},
           {"", "/tmp/ui-emulator/diagnostic.log"},
           {"../etc", "/tmp/ui-emulator/diagnostic.log"},
           {"a/b", "/tmp/ui-emulator/diagnostic.log"}}) {
    ::setenv("TEST_TARGET_BUNDLE_ID_REMAP", remap.c_str(), 1);
    EXPECT_EQ(diagnosticLogPath(), path) << remap;
  }
  ::unsetenv("TEST_TARGET_BUNDLE_ID_REMAP");

  const bool testMode = std::getenv("TEST_MODE") != nullptr;
  ::unsetenv("TEST_MODE");
  EXPECT_EQ(ReaderEnvironment::fromProcess(nullptr).diagnosticState(), std::nullopt);
  if (testMode) ::setenv("TEST_MODE", "1", 1);
}

}  // namespace
}  // namespace plenum
