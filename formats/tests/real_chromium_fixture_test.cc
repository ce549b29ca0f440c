// The committed fixtures written by a real Chromium (see
// scripts/make-browser-fixtures), read through formatdump as a user would:
// a session with a titled tab group, tabs outside any group, empty titles
// and a closed tab; an IndexedDB folder whose data was partly moved into a
// table, with two-byte strings and values the browser compressed.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "base/child_process.h"
#include "testing/temp_dir.h"

namespace formats {
namespace {

const std::filesystem::path kFixtures = "tests/fixtures/chromium";

struct Dump {
  int exitCode = -1;
  std::vector<nlohmann::json> lines;
  std::string errors;
};

Dump formatdump(const std::string& command, const std::filesystem::path& target) {
  base::ChildProcessSpec spec;
  spec.program = FORMATDUMP_PATH;
  spec.arguments = {command, std::filesystem::absolute(target).string()};
  spec.timeout = std::chrono::seconds(60);
  auto run = base::ChildProcess::run(spec);
  EXPECT_TRUE(run.ok());
  Dump dump;
  if (!run.ok()) return dump;
  dump.exitCode = run->exitCode.value_or(-1);
  dump.errors = run->standardError;
  std::istringstream out(run->standardOutput);
  for (std::string line; std::getline(out, line);) dump.lines.push_back(nlohmann::json::parse(line));
  return dump;
}

TEST(RealChromiumFixture, SessionTabsGroupsTitlesAndAClosedTab) {
  const auto dump = formatdump("session", kFixtures / "Session_fixture");
  ASSERT_EQ(dump.exitCode, 0) << dump.errors;
  ASSERT_EQ(dump.lines.size(), 1u);
  const auto& window = dump.lines[0];
  EXPECT_TRUE(window["active"].get<bool>());
  const auto& tabs = window["tabs"];
  ASSERT_EQ(tabs.size(), 5u);
  std::map<std::string, nlohmann::json> byPage;
  for (const auto& tab : tabs) {
    const auto url = tab["url"].get<std::string>();
    byPage[url.substr(url.find_last_of('/') + 1)] = tab;
    EXPECT_EQ(tab["index"], &tab - &tabs[0]);  // in window order, the closed tab included
  }
  const auto& titled = byPage.at("titled.html");
  EXPECT_EQ(titled["title"], "Titled page \xe2\x98\x95");
  EXPECT_TRUE(titled["active"].get<bool>());
  EXPECT_EQ(titled["group"], "Fixture group \xe2\x98\x95");
  const auto& untitled = byPage.at("untitled.html");
  EXPECT_EQ(untitled["title"], "");
  EXPECT_EQ(untitled["groupToken"], titled["groupToken"]);
  EXPECT_EQ(byPage.at("page.html")["groupToken"], std::string(32, '0'));  // outside any group
  EXPECT_EQ(byPage.at("page.html")["group"], "");
  const auto& closed = tabs[4];
  EXPECT_TRUE(closed["deleted"].get<bool>());
  EXPECT_EQ(closed["index"], 4);
}

TEST(RealChromiumFixture, IndexedDBRecordsDecodeFromLogAndTable) {
  const auto dump = formatdump("indexeddb", kFixtures / "indexeddb");
  ASSERT_EQ(dump.exitCode, 0) << dump.errors;
  std::map<std::string, std::map<std::string, nlohmann::json>> stores;
  std::set<std::string> files;
  for (const auto& line : dump.lines) {
    EXPECT_EQ(line["database"], "fixtures");
    ASSERT_TRUE(line.contains("value")) << line.dump();
    const auto inserted = stores[line["store"]].emplace(line["key"].dump(), line).second;
    EXPECT_TRUE(inserted) << "a key listed twice: " << line["key"].dump();
    files.insert(line["file"].get<std::string>().substr(7));
  }
  EXPECT_EQ(files, (std::set<std::string>{"ldb", "log"}));  // some data was flushed into a table
  EXPECT_EQ(stores["filler"].size(), 145u);

  const auto& registrations = stores["clientRegistrations"];
  EXPECT_EQ(registrations.size(), 2u);  // the deleted one is gone
  EXPECT_NE(registrations.at("\"registration-utf16\"")["value"].get<std::string>().find("Caf\xc3\xa9 \xe2\x98\x95 \xe4\xbc\x9a\xe8\xad\xb0"),
            std::string::npos);
  EXPECT_EQ(stores["callControlFeature"].at("\"current\"")["value"]["state"], "joined");

  const auto& notes = stores["notes"];
  const auto& twoByte = notes.at("2.0")["value"];
  EXPECT_EQ(twoByte["title"], "Two-byte: \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x88\xe3\x83\xab \xe2\x98\x95");
  EXPECT_EQ(twoByte["nested"]["when"]["date"], 1769860800000.0);
  for (const char* key : {"3.0", "4.0"}) {
    EXPECT_TRUE(notes.at(key)["compressed"].get<bool>()) << key;
  }
  EXPECT_EQ(notes.at("3.0")["value"]["body"].get<std::string>().size(), 100000u);
  EXPECT_TRUE(notes.at("4.0")["value"]["body"].get<std::string>().starts_with("Gro\xc3\x9f" "e \xc3\x9c" "berschrift \xe2\x98\x95"));
  EXPECT_EQ(notes.at("[1.0,\"array\",2.0]")["value"]["id"], nlohmann::json::parse("[1,\"array\",2]"));
}

TEST(RealChromiumFixture, LevelDBDumpShowsEveryLiveRecordOnce) {
  const auto dump = formatdump("leveldb", kFixtures / "indexeddb");
  ASSERT_EQ(dump.exitCode, 0) << dump.errors;
  std::set<std::string> keys;
  for (const auto& line : dump.lines) {
    EXPECT_TRUE(keys.insert(line["key"].get<std::string>()).second);
    EXPECT_EQ(line["type"], "value");
  }
  EXPECT_GT(keys.size(), 2u * 145u);  // records, their twins and metadata
}

TEST(RealChromiumFixture, DamagedOrMissingInputFailsWithAMessage) {
  qmtest::TempDir dir;
  std::filesystem::copy(kFixtures / "indexeddb", dir / "db");
  std::string table;
  for (const auto& e : std::filesystem::directory_iterator(dir / "db")) {
    if (e.path().extension() == ".ldb") table = e.path();
  }
  {
    std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x5a');
  }
  const auto damaged = formatdump("indexeddb", dir / "db");
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.errors.find("damaged"), std::string::npos) << damaged.errors;
  EXPECT_FALSE(damaged.lines.empty());  // what is intact is still shown

  const auto missing = formatdump("leveldb", dir / "nothing");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.errors.find("formatdump: "), std::string::npos);

  // A manifest cut inside an edit while it was written (the edits before it
  // would give 15 of the folder's records): nothing is shown as the database.
  const auto meet = "meet-live/Default/IndexedDB/https_meet.google.com_0.indexeddb.leveldb";
  std::filesystem::copy(kFixtures / meet, dir / "torn-manifest");
  std::filesystem::resize_file(dir / "torn-manifest/MANIFEST-000001", 79);
  for (const char* command : {"leveldb", "indexeddb"}) {
    const auto torn = formatdump(command, dir / "torn-manifest");
    EXPECT_EQ(torn.exitCode, 2) << command;
    EXPECT_TRUE(torn.lines.empty()) << command;
    EXPECT_NE(torn.errors.find("MANIFEST-000001: ends inside a version edit (still being written)"), std::string::npos)
        << torn.errors;
  }
  // A log cut inside its last record: what it holds is shown, and said to be
  // incomplete.
  std::filesystem::copy(kFixtures / meet, dir / "torn-log");
  std::filesystem::resize_file(dir / "torn-log/000004.log", std::filesystem::file_size(dir / "torn-log/000004.log") - 3);
  for (const char* command : {"leveldb", "indexeddb"}) {
    const auto torn = formatdump(command, dir / "torn-log");
    EXPECT_EQ(torn.exitCode, 1) << command;
    EXPECT_FALSE(torn.lines.empty()) << command;
    EXPECT_NE(torn.errors.find("formatdump: 000004.log ends inside a record (still being written)"), std::string::npos)
        << torn.errors;
  }

  std::ofstream(dir / "Session_bad", std::ios::binary) << "SNSS\x02";
  const auto badSession = formatdump("session", dir / "Session_bad");
  EXPECT_EQ(badSession.exitCode, 2);
  EXPECT_NE(badSession.errors.find("Attempted to read 4 bytes at offset 4"), std::string::npos) << badSession.errors;
}

}  // namespace
}  // namespace formats
