// The dump file: exact line encodings, how the file is created, and the host
// name of the header.
#include "glimpse/dump_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "glimpse_test_support.h"
#include "testing/temp_dir.h"

namespace glimpse {
namespace {

using nlohmann::json;

TEST(DumpRecords, HeaderAndRecordsAreWrittenMemberByMemberInTheirOrder) {
  UiDumpHeader header;
  header.created_unix_ms = 1767225600000;
  header.hostname = "box";
  header.target = ProcessIdTarget{4242};
  EXPECT_EQ(encodeHeader(header),
            R"({"type":"header","schema_version":4,"created_unix_ms":1767225600000,"platform":"linux",)"
            R"("hostname":"box","interval_ms":1000,"granularity_ms":{"ax_tree_ms":1000,"mic_ms":1000},)"
            R"("change_only":true,"target":{"kind":"process_id","value":4242},"metadata":{}})");
  header.target = DesktopTarget{};
  EXPECT_NE(encodeHeader(header).find(R"("target":{"kind":"desktop"},)"), std::string::npos);
  header.target = ApplicationNameTarget{"Mail"};
  EXPECT_NE(encodeHeader(header).find(R"("target":{"kind":"application_name","value":"Mail"},)"), std::string::npos);

  const struct {
    UiDumpRecord record;
    const char* line;
  } cases[] = {
      {AxSnapshotRecord{3, 1000, 17, json{{"b", 1}, {"B", 2.0}, {"a", json{{"x", 0.0003}, {"y", 1e16}}}}},
       R"({"type":"ax_snapshot","seq":3,"elapsed_ms":1000,"unix_ms":17,"ax_tree":{"B":2.0,"a":{"x":0.0003,"y":1e+16},"b":1},"window_screenshots":null})"},
      {DiagMicSnapshotRecord{5, std::nullopt, std::nullopt},
       R"({"type":"diag_mic_snapshot","elapsed_ms":5,"mic_active":null,"health":null})"},
      {DiagMicSnapshotRecord{5, true, "ok"}, R"({"type":"diag_mic_snapshot","elapsed_ms":5,"mic_active":true,"health":"ok"})"},
      {ChromeTabsOpenedRecord{5, {"https://a/", "b"}}, R"({"type":"chrome_tabs_opened","elapsed_ms":5,"urls":["https://a/","b"]})"},
      {ChromeTabsFailedRecord{5}, R"({"type":"chrome_tabs_failed","elapsed_ms":5})"},
      {DiagMouseIdleRecord{5, -1}, R"({"type":"diag_mouse_idle","elapsed_ms":5,"ms_since_last_movement":-1})"},
      {DiagTeamsLinkRecord{5, std::nullopt}, R"({"type":"diag_teams_link","elapsed_ms":5,"url":null})"},
      {DiagSafariTabsRecord{5, {}}, R"({"type":"diag_safari_tabs","elapsed_ms":5,"urls":[]})"},
      {DiagScreenShareActiveRecord{5, true}, R"({"type":"diag_screen_share_active","elapsed_ms":5,"active":true})"},
      {DiagRemoteScreenShareActiveRecord{5, false},
       R"({"type":"diag_remote_screen_share_active","elapsed_ms":5,"active":false})"},
      {DiagGoogleMeetActiveRecord{5, "abc-defg-hij", "spaces/X", "c", std::nullopt},
       R"({"type":"diag_google_meet_active","elapsed_ms":5,"meeting_code":"abc-defg-hij","space_id":"spaces/X","client_id":"c","title":null})"},
      {DiagGoogleMeetInactiveRecord{5}, R"({"type":"diag_google_meet_inactive","elapsed_ms":5})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeRecord(c.record), c.line);
}

TEST(DumpRecords, TextStaysOnOneLine) {
  const auto line = encodeRecord(AxSnapshotRecord{0, 0, 0, json{{"AXTitle", "a\"b\nc\\d\x01/"}}});
  EXPECT_NE(line.find(R"("AXTitle":"a\"b\nc\\d\u0001/")"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(DumpRecords, TreesDifferByKindAndValue) {
  EXPECT_TRUE(sameTree(json{{"a", {1, "x", nullptr}}}, json{{"a", {1, "x", nullptr}}}));
  EXPECT_TRUE(sameTree(json(std::uint64_t{1}), json(std::int64_t{1})));
  EXPECT_FALSE(sameTree(json(1), json(1.0)));  // an integer never equals a double
  EXPECT_FALSE(sameTree(json{{"a", 1}}, json{{"a", 1}, {"b", 1}}));
  EXPECT_FALSE(sameTree(json::array({1, 2}), json::array({2, 1})));
  EXPECT_FALSE(sameTree(json(-1), json(std::uint64_t{18446744073709551615ull})));
}

TEST(DumpFile, WritesTheHeaderAndEachRecordAtOnceIntoAFreshPrivateFile) {
  qmtest::TempDir dir;
  const auto path = dir.write("dump.jsonl", "old contents that must go\n");
  auto file = DumpFile::open(path, UiDumpHeader{});
  ASSERT_TRUE(file.ok()) << file.error().display();
  ASSERT_TRUE(file->write(ChromeTabsFailedRecord{7}).ok());
  const auto lines = test::fileLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(json::parse(lines[0])["type"], "header");
  EXPECT_EQ(lines[1], R"({"type":"chrome_tabs_failed","elapsed_ms":7})");

  // A new file, and one that was there with a wider mode, end private.
  auto mode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(), 0600u);
  std::filesystem::remove(path);
  const auto mask = ::umask(0277);  // a creation mode narrower than 0600 is widened to it, too
  ASSERT_TRUE(DumpFile::open(path, UiDumpHeader{}).ok());
  ::umask(mask);
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(DumpFile::open(path, UiDumpHeader{}).ok());
  EXPECT_EQ(mode(), 0600u);
}

TEST(DumpFile, RefusesWhatItMustNotEmptyOrCannotCreate) {
  qmtest::TempDir dir;
  const auto target = dir.write("precious.txt", "keep me");
  std::filesystem::create_symlink(target, dir / "link.jsonl");
  ASSERT_EQ(::mkfifo((dir / "pipe.jsonl").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.jsonl");

  for (const char* name : {"link.jsonl", "pipe.jsonl", "folder.jsonl", "missing/dump.jsonl"}) {
    auto file = DumpFile::open(dir / name, UiDumpHeader{});
    ASSERT_FALSE(file.ok()) << name;
    EXPECT_EQ(file.error().kind(), UiDumpError::Kind::io) << name;
  }
  EXPECT_EQ(dir.read("precious.txt"), "keep me");
  // A kernel interface that passes for a regular file of this user.
  const auto comm = [] {
    std::ifstream in("/proc/self/comm");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto name = comm();
  auto proc = DumpFile::open("/proc/self/comm", UiDumpHeader{});
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error().display(), "io error: not a file system for files: /proc/self/comm");
  EXPECT_EQ(comm(), name);
  EXPECT_EQ(DumpFile::open(dir / "missing/dump.jsonl", UiDumpHeader{}).error().display(),
            "io error: No such file or directory (os error 2)");
}

// Sets (or, with nullopt, removes) an environment variable for the life of
// the object and puts back what was there before.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DumpFile, HostNameComesFromHostnameThenComputername) {
  const struct {
    std::optional<std::string> hostname;
    std::optional<std::string> computername;
    std::string expected;
  } cases[] = {
      {"box", "other", "box"},
      {"", "other", ""},  // set, though empty
      {std::nullopt, "other", "other"},
      {"not \xff UTF-8", "other", "other"},
      {std::nullopt, "", ""},
      // Without a usable variable: "unknown", never the machine's own name
      // (the dump says where it was taken only when it was told).
      {std::nullopt, std::nullopt, "unknown"},
      {"bad\xff", "bad\xfe", "unknown"},
  };
  for (const auto& c : cases) {
    ScopedVariable hostname("HOSTNAME", c.hostname);
    ScopedVariable computername("COMPUTERNAME", c.computername);
    EXPECT_EQ(resolveHostname(), c.expected) << c.hostname.value_or("(unset)") << " / "
                                             << c.computername.value_or("(unset)");
  }
}

}  // namespace
}  // namespace glimpse
