// The Meet IndexedDB reader over the stores a real Chromium wrote through
// the stand-in Meet page (calls live, then ended), placed in a home folder
// as a Linux user's: the meetings found, the cache, the log lines on change,
// the files that change while they are read, and the merge of profiles.

#include "plenum/meet/google_meet_indexeddb_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/manual_scheduler.h"
#include "plenum/meet/meet_candidates.h"
#include "plenum/meet/meet_leveldb_snapshot.h"
#include "recorder_test_support.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = MEET_FIXTURES;
const fs::path kMeetFolder = fs::path("Default/IndexedDB/https_meet.google.com_0.indexeddb.leveldb");
const std::string kWideTitle = "R\xc3\xa9union \"\xc3\xa9quipe\" \xe2\x98\x95 \xe4\xbc\x9a\xe8\xad\xb0";

struct Home {
  qmtest::TempDir dir;
  base::ManualScheduler scheduler{base::SystemTime{}};
  test::SimLog log;
  bool testMode = false;
  std::optional<DiagnosticLogState> diagnostic;
  GoogleMeetIndexedDBReader reader{environment()};

  ReaderEnvironment environment() {
    ReaderEnvironment env;
    env.home = dir.path();
    env.logContext = std::make_shared<LogContext>(log.sim.platform.systemLog, nullptr, scheduler);
    env.isTestMode = [this] { return testMode; };
    env.diagnosticState = [this] { return diagnostic; };
    return env;
  }

  // Places a fixture's Meet folder into a profile; returns the folder.
  fs::path place(const std::string& fixture, const std::string& profile = "Default") {
    const auto folder = dir.path() / ".config/chromium" / profile / "IndexedDB" / kMeetFolder.filename();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(kFixtures / fixture / kMeetFolder, folder);
    return folder;
  }

  GoogleMeetIndexedDBScanResult scan() { return reader.scan("chromium", std::nullopt); }
};

std::vector<std::string> codesOf(const GoogleMeetIndexedDBScanResult& result) {
  std::vector<std::string> codes;
  for (const auto& candidate : result.candidates) codes.push_back(candidate.meetingCode);
  return codes;
}

void append(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::app) << bytes; }

TEST(GoogleMeetIndexedDBReader, FindsTheLiveCallsOfARealStoreAndNoneAfterTheyEnded) {
  Home home;
  EXPECT_EQ(home.scan(), GoogleMeetIndexedDBScanResult::scanned({}));  // no browser folder at all
  const auto folder = home.place("meet-live");
  const auto live = home.scan();
  ASSERT_FALSE(live.isIndeterminate()) << live.summary();
  // The second call's record (in the log) is newer than the first's (in the
  // table); the third client left, so its deleted registration is no call.
  ASSERT_EQ(codesOf(live), (std::vector<std::string>{"xyz-wvut-srq", "abc-defg-hij"}));
  EXPECT_EQ(live.candidates[0].title, kWideTitle);
  EXPECT_EQ(live.candidates[0].spaceId, "spaces/MtgWideXyz");
  EXPECT_EQ(live.candidates[1].title, "Weekly sync");
  EXPECT_EQ(meetingUrl(live.candidates[1]), "https://meet.google.com/abc-defg-hij");
  EXPECT_TRUE(home.log.mentions("IndexedDB dir changed: source=manifest, logFiles=1 [000004.log], ldbFiles=1, path=" + folder.string()));
  EXPECT_TRUE(home.log.mentions("IndexedDB scan outcome changed: initial -> candidates(2), source=manifest, logFiles=1, ldbFiles=1, "
                                "ccfRecords=1, richCregs=[xyz-wvut-srq(b2c3d4e5),abc-defg-hij(a1b2c3d4)]"));
  EXPECT_TRUE(home.log.mentions("IndexedDB scan found CREG tombstones: cregTombstones=1"));
  EXPECT_TRUE(home.log.logged("IndexedDB candidates changed at path=" + folder.string() +
                              ": https://meet.google.com/xyz-wvut-srq,https://meet.google.com/abc-defg-hij"));

  home.place("meet-ended");
  const auto ended = home.scan();
  EXPECT_EQ(ended, GoogleMeetIndexedDBScanResult::scanned({})) << ended.summary();
  EXPECT_TRUE(home.log.mentions("IndexedDB scan outcome changed: candidates(2) -> no_rich_creg(records_scanned=2)"))
      << home.log.text();
}

TEST(GoogleMeetIndexedDBReader, AnUnchangedFolderIsNotReadAgainAndNothingIsLoggedTwice) {
  Home home;
  const auto folder = home.place("meet-live");
  int reads = 0;
  home.reader.afterReadingSelectedFilesForTest = [&](const fs::path&) { ++reads; };
  const auto first = home.scan();
  const auto lines = home.log.messages().size();
  EXPECT_EQ(home.scan(), first);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(home.log.messages().size(), lines);
  // A log that grew by a byte is read again (the byte is a torn tail: the
  // end of the data, not damage).
  append(folder / "000004.log", std::string(1, '\0'));
  EXPECT_EQ(home.scan(), first);
  EXPECT_EQ(reads, 2);
  // After a reset the folder is read again, without repeating the lines.
  home.reader.resetCache();
  EXPECT_EQ(home.scan(), first);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(home.log.messages().size(), lines);
}

TEST(GoogleMeetIndexedDBReader, FoldersItCannotTrustGiveReasons) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::optional<std::string> reason;  // none: scanned, no meeting
    std::string line;
  };
  const Case cases[] = {
      {"CURRENT naming a path", [](const fs::path& f) { std::ofstream(f / "CURRENT") << "../MANIFEST-000001\n"; },
       "current_invalid_manifest_name", "IndexedDB CURRENT invalid; skipping scan: reason=current_invalid_manifest_name"},
      {"CURRENT holding white space", [](const fs::path& f) { std::ofstream(f / "CURRENT") << " \n"; }, "current_empty", ""},
      {"no CURRENT beside LevelDB files", [](const fs::path& f) { fs::remove(f / "CURRENT"); }, "current_missing",
       "IndexedDB CURRENT missing while LevelDB files exist; skipping scan"},
      {"an empty folder", [](const fs::path& f) { for (const auto& e : fs::directory_iterator(f)) fs::remove(e.path()); },
       std::nullopt, ""},
      {"a live table missing", [](const fs::path& f) { fs::remove(f / "000005.ldb"); }, "manifest_live_table_missing",
       "IndexedDB manifest references missing table files; skipping scan: missing=[5], manifest=MANIFEST-000001"},
      {"a damaged table",
       [](const fs::path& f) {
         std::fstream table(f / "000005.ldb", std::ios::in | std::ios::out | std::ios::binary);
         table.seekp(100);
         table.write("XXXXXXXX", 8);
       },
       "selected_table_corrupt", "IndexedDB selected table corrupt; skipping scan: file=000005.ldb"},
      {"a log that is a symbolic link",
       [](const fs::path& f) {
         fs::rename(f / "000004.log", f / "elsewhere");
         fs::create_symlink(f / "elsewhere", f / "000004.log");
       },
       "selected_files_unavailable", "IndexedDB selected files unavailable before scan"},
  };
  for (const auto& c : cases) {
    Home home;
    const auto folder = home.place("meet-live");
    c.damage(folder);
    const auto result = home.scan();
    EXPECT_EQ(result.indeterminateReason, c.reason) << c.name;
    EXPECT_TRUE(result.candidates.empty()) << c.name;
    if (!c.line.empty()) {
      EXPECT_TRUE(home.log.mentions(c.line)) << c.name << "\n" << home.log.text();
    }
  }
}

TEST(GoogleMeetIndexedDBReader, ALogThatGrowsDuringTheReadKeepsItButAReplacedLogDoesNot) {
  Home home;
  const auto folder = home.place("meet-live");
  home.reader.afterReadingSelectedFilesForTest = [&](const fs::path& path) { append(path / "000004.log", "more"); };
  EXPECT_EQ(codesOf(home.scan()).size(), 2u);

  Home replaced;
  const auto other = replaced.place("meet-live");
  replaced.reader.afterReadingSelectedFilesForTest = [&](const fs::path& path) {
    fs::copy_file(path / "000004.log", path / "copy", fs::copy_options::overwrite_existing);
    fs::remove(path / "000004.log");
    fs::rename(path / "copy", path / "000004.log");
  };
  EXPECT_EQ(replaced.scan().indeterminateReason, "selected_files_changed");
  EXPECT_TRUE(replaced.log.mentions("IndexedDB files changed during scan; discarding transient result: path=" + other.string()));
}

TEST(GoogleMeetIndexedDBReader, ProfilesMergeAndAProfileThatHadTheMeetingKeepsItUndecided) {
  Home home;
  using Result = GoogleMeetIndexedDBScanResult;
  const GoogleMeetIndexedDBResult meeting{"c", "spaces/s", "abc-defg-hij", std::nullopt};
  std::map<fs::path, Result> answers{{"/a", Result::indeterminate("selected_wal_corrupt")}, {"/b", Result::scanned({meeting})}};
  auto scanner = [&](const fs::path& path) { return answers.at(path); };
  EXPECT_EQ(home.reader.scanIndexedDBPaths({"/a", "/b"}, scanner), Result::scanned({meeting}));
  // The profile that had the meeting becomes undecided: so is the merge.
  answers["/b"] = Result::indeterminate("selected_files_changed");
  EXPECT_EQ(home.reader.scanIndexedDBPaths({"/a", "/b"}, scanner), Result::indeterminate("selected_files_changed"));
  // Both readable and empty: no meeting; then undecided folders alone give
  // the first one's reason.
  answers = {{"/a", Result::scanned({})}, {"/b", Result::scanned({})}};
  EXPECT_EQ(home.reader.scanIndexedDBPaths({"/a", "/b"}, scanner), Result::scanned({}));
  answers["/b"] = Result::indeterminate("manifest_changed");
  EXPECT_EQ(home.reader.scanIndexedDBPaths({"/a", "/b"}, scanner), Result::indeterminate("manifest_changed"));
}

TEST(GoogleMeetIndexedDBReader, TestModeReadsNoFile) {
  Home home;
  home.place("meet-live");
  home.testMode = true;
  EXPECT_EQ(home.scan(), GoogleMeetIndexedDBScanResult::scanned({}));
  DiagnosticLogState state;
  state.googleMeetIndexedDB = GoogleMeetIndexedDBResult{"c", "spaces/s", "abc-defg-hij", "T"};
  home.diagnostic = state;
  EXPECT_EQ(home.scan(), GoogleMeetIndexedDBScanResult::scanned({*state.googleMeetIndexedDB}));
  EXPECT_TRUE(home.log.messages().empty());
}

TEST(MeetLevelDBSnapshot, AReadStandsOnlyWhenTheFilesDidNotMove) {
  const LevelDBFileFingerprint log{100, 5.0, 7};
  struct Case {
    const char* name;
    LevelDBFileFingerprint after;
    bool stands;
  };
  const Case cases[] = {
      {"unchanged", log, true},
      {"grew, with a new time", {120, 6.0, 7}, true},
      {"same size, new time", {100, 6.0, 7}, false},
      {"shrank", {90, 6.0, 7}, false},
      {"another file", {120, 6.0, 8}, false},
  };
  SelectedFilesSnapshot before{"MANIFEST-1", {16, 1, 1}, {90, 1, 2}, {{"5.ldb", {10, 1, 3}}}, {{"4.log", log}}};
  for (const auto& c : cases) {
    auto after = before;
    after.logs["4.log"] = c.after;
    EXPECT_EQ(readStands(before, after), c.stands) << c.name;
    EXPECT_EQ(readMatchesSnapshot(log, c.after, true), c.stands) << c.name;
  }
  auto added = before;
  added.logs["6.log"] = log;
  EXPECT_FALSE(readStands(before, added));
  auto table = before;
  table.tables["5.ldb"].modificationTime = 2;
  EXPECT_FALSE(readStands(before, table));
  EXPECT_FALSE(readMatchesSnapshot({10, 1, 3}, {10, 2, 3}, false));
}

}  // namespace
}  // namespace plenum
