// The test harness's diagnostic state file: decoding, refusals, location.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/runtime_dir.h"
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

TEST(DiagnosticLogState, LivesInThePrivateDirectoryAndCountsOnlyInTestMode) {
  ::unsetenv("TEST_TARGET_BUNDLE_ID_REMAP");
  const std::filesystem::path own = "/run/user/1000/plenum";
  EXPECT_EQ(diagnosticLogPath(own), own / "ui-emulator/diagnostic.log");
  for (const auto& [remap, path] : std::vector<std::pair<std::string, std::string>>{
           {"com.example.app", "ui-emulator/com.example.app/diagnostic.log"},
           {"", "ui-emulator/diagnostic.log"},
           {"../etc", "ui-emulator/diagnostic.log"},
           {"a/b", "ui-emulator/diagnostic.log"}}) {
    ::setenv("TEST_TARGET_BUNDLE_ID_REMAP", remap.c_str(), 1);
    EXPECT_EQ(diagnosticLogPath(own), own / path) << remap;
  }
  ::unsetenv("TEST_TARGET_BUNDLE_ID_REMAP");

  // The harness writes into the recorder's private runtime directory (here
  // a private XDG_RUNTIME_DIR); the file counts in test mode only.
  qmtest::TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedXdg = xdg ? xdg : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const auto file = diagnosticLogPath();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, runtime / "plenum/ui-emulator/diagnostic.log");
  std::filesystem::create_directories(file->parent_path());
  runtime.write("plenum/ui-emulator/diagnostic.log", R"({"mic_active": true})");
  DiagnosticLogState written;
  written.micActive = true;

  const bool testMode = std::getenv("TEST_MODE") != nullptr;
  ::setenv("TEST_MODE", "1", 1);
  ::unsetenv("PLENUM_DESKTOP_SDK_DEV");
  EXPECT_EQ(ReaderEnvironment::fromProcess(nullptr).diagnosticState(), std::nullopt);
  ::setenv("PLENUM_DESKTOP_SDK_DEV", "1", 1);
  EXPECT_EQ(ReaderEnvironment::fromProcess(nullptr).diagnosticState(), written);
  ::unsetenv("TEST_MODE");
  EXPECT_EQ(ReaderEnvironment::fromProcess(nullptr).diagnosticState(), std::nullopt);
  ::unsetenv("PLENUM_DESKTOP_SDK_DEV");
  if (testMode) ::setenv("TEST_MODE", "1", 1);
  if (xdg) {
    ::setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace plenum
