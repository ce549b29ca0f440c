// Tree dumps of simulated applications: records, value kinds, references,
// private files and honest failures.
#include "plenum/accessibility/ax_tree_dump.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "testing/temp_dir.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using nlohmann::json;

constexpr std::string_view kScene = R"({
  "applications": [{"pid": 77, "bundleIdentifier": "org.example.Meet", "name": "Meet Window"}],
  "accessibility": {"applications": [{"pid": 77, "children": [
    {"id": "w", "role": "AXWindow", "windowId": 9,
     "attributes": {"AXTitle": "Call", "AXMain": true, "AXMinimized": false, "AXCount": 3, "AXRatio": 0.5,
                    "AXPosition": {"x": 1, "y": 2}, "AXSize": {"width": 3, "height": 4},
                    "AXLinked": {"element": "pw"}, "AXSelf": {"element": "w"}, "AXURL": {"url": "https://x.test/a"}},
     "children": [
       {"id": "pw", "role": "AXTextField", "text": {"value": "hunter2"}, "attributes": {"AXSubrole": "AXSecureTextField"}},
       {"id": "leaf", "role": "AXStaticText", "attributes": {"AXTitle": "Alice"}}]}]}]}
})";

struct Dumps {
  Dumps() {
    t.load(kScene);
    t.launchProcess(77, "meet-window");
    t.publishWindows();
  }
  json readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return json::parse(in);
  }
  Toolkit t;
  qmtest::TempDir dir;
  AxTreeDump dumps{*t.toolkit, dir.path()};
};

TEST(AxTreeDumpTest, RecordsKindsReferencesAndNoPasswords) {
  Dumps d;
  std::set<std::string> seen;
  auto record = d.dumps.elementToDict(d.t.sim.platform.accessibility->application(77), 100, seen);
  ASSERT_TRUE(record);
  const json& window = (*record)["children"][0];
  EXPECT_EQ((*record)["AXWindows"][0]["unique_id"], "$plenum:77/w") << "met first as a value: a record";
  EXPECT_EQ(window["AXTitle"], "Call");
  EXPECT_EQ(window["AXMain"], true);
  EXPECT_EQ(window["AXCount"], 3);
  EXPECT_EQ(window["AXRatio"], 0.5);
  EXPECT_EQ(window["AXURL"], "https://x.test/a");
  EXPECT_EQ(window["AXSelf"], "$plenum:77/w") << "a reference to an element already written";
  EXPECT_EQ(window["AXTitle"], "Call") << "its full record still comes as a child";
  const json& linked = (*record)["AXWindows"][0]["AXLinked"];
  EXPECT_EQ(linked["AXRole"], "AXTextField") << "first meeting: a record without children";
  EXPECT_FALSE(linked.contains("children"));
  EXPECT_EQ(window["AXLinked"], "$plenum:77/pw");
  EXPECT_FALSE(window.contains("AXParent"));
  EXPECT_FALSE(window.contains("AXChildren"));
  ASSERT_EQ(window["children"].size(), 2u);
  EXPECT_EQ(window["children"][0]["AXSubrole"], "AXSecureTextField");
  EXPECT_EQ(window["children"][1]["AXTitle"], "Alice");
  EXPECT_EQ(window["children"][1]["children"], json::array());
  EXPECT_EQ(record->dump().find("hunter2"), std::string::npos);

  std::set<std::string> fresh;
  auto shallow = d.dumps.elementToDict(d.t.sim.platform.accessibility->application(77), 0, fresh);
  EXPECT_FALSE(shallow->contains("children"));
}

TEST(AxTreeDumpTest, FilesArePrivateNamedAndReported) {
  Dumps d;
  auto path = d.dumps.generateDumpPath("Meet Window");
  EXPECT_EQ(path.parent_path(), d.dir.path());
  EXPECT_EQ(path.filename().string().rfind("Meet_Window_2026-01-01T00-00-00.000Z_", 0), 0u) << path;
  EXPECT_EQ(d.dumps.generateDumpPath("///").filename().string().rfind("process_", 0), 0u);

  auto written = d.dumps.dumpApplication("meet-window");
  ASSERT_TRUE(written.ok()) << written.error().message;
  struct stat info{};
  ASSERT_EQ(::stat(written->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(d.readAll(*written)["unique_id"], "$plenum:app:77");

  // A name that already exists is never written through.
  EXPECT_FALSE(d.dumps.dumpApplication("meet-window", *written).ok());

  d.dumps.dumpAXTree("meet-window");
  EXPECT_EQ(d.readAll(d.dumps.defaultDumpPath())["AXTitle"], "Meet Window");
  EXPECT_EQ(d.t.logged("UiScrapingService").back(), "Successfully dumped meet-window");

  std::filesystem::remove(d.dumps.defaultDumpPath());
  std::filesystem::create_directory(d.dumps.defaultDumpPath());  // the file cannot be written
  d.dumps.dumpAXTree("meet-window");
  EXPECT_EQ(d.t.logged("UiScrapingService").back().rfind("Failed to dump meet-window", 0), 0u);

  d.dumps.dumpAllApplications();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(d.dir.path())) {
    if (entry.path().filename().string().rfind("Meet_Window_", 0) == 0) ++files;
  }
  EXPECT_EQ(files, 1) << "one file per application with a window";
}

}  // namespace
}  // namespace plenum::test
