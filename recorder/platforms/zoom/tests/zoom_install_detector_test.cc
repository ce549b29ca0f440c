// The install detector: its events on virtual time (at start, on change,
// never twice for one state, nothing after stop), and the desktop entries
// it accepts in real XDG folders (a native entry, a Flatpak export link, an
// entry whose program is gone, a hidden one).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "frame_test_support.h"
#include "plenum/zoom/zoom_install_detector.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ZoomInstallDetectorTest : public ::testing::Test {
 protected:
  std::shared_ptr<ZoomInstallDetector> make() {
    return ZoomInstallDetector::create({&scene_.events, scene_.logger("ZoomInstallDetector"),
                                        scene_.scheduler.makeQueue("ZoomInstallDetectorQueue"), [this] {
                                          ++checks_;
                                          return installed_.load();
                                        }});
  }
  std::vector<std::string> reports() const {
    std::vector<std::string> result;
    for (const auto& event : scene_.events.all()) {
      EXPECT_EQ(event.type, "zoom-desktop-install-status");
      result.push_back(event.payload.dump());
    }
    return result;
  }

  test::FrameScene scene_;
  std::atomic<bool> installed_{true};
  std::atomic<int> checks_{0};
};

TEST_F(ZoomInstallDetectorTest, ReportsAtStartAndOnEveryChange) {
  auto detector = make();
  scene_.scheduler.advance(60s);
  EXPECT_TRUE(reports().empty());  // nothing before start

  detector->start();
  detector->start();  // a second start has no effect
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(reports(), (std::vector<std::string>{R"({"installed":true})"}));
  EXPECT_TRUE(scene_.logged("ZoomInstallDetector", "I Zoom install detection started"));
  EXPECT_TRUE(scene_.logged("ZoomInstallDetector", "I Zoom desktop install status: true"));

  scene_.scheduler.advance(60s);
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(checks_, 5);  // at start, then every 15 s

  installed_ = false;
  scene_.scheduler.advance(14s);
  EXPECT_EQ(reports().size(), 1u);
  scene_.scheduler.advance(1s);
  EXPECT_EQ(reports().back(), R"({"installed":false})");
  installed_ = true;
  scene_.scheduler.advance(15s);
  EXPECT_EQ(reports(), (std::vector<std::string>{R"({"installed":true})", R"({"installed":false})",
                                                 R"({"installed":true})"}));

  // Stopped: no check runs any more, and none is left queued.
  detector->stop();
  const int checked = checks_;
  scene_.scheduler.advance(120s);
  EXPECT_EQ(checks_, checked);
  detector.reset();
  scene_.scheduler.runUntilIdle();
  EXPECT_EQ(checks_, checked);
}

TEST_F(ZoomInstallDetectorTest, AStopBeforeTheStartUpStepKeepsItFromRunning) {
  auto detector = make();
  detector->start();
  detector->stop();
  scene_.scheduler.advance(60s);
  EXPECT_EQ(checks_, 0);
  EXPECT_TRUE(reports().empty());
}

class ZoomDesktopEntryTest : public ::testing::Test {
 protected:
  fs::path program(const std::string& name) {
    const auto path = dir_.write("bin/" + name, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  fs::path entry(const fs::path& folder, const std::string& id, const std::string& body) {
    const auto path = folder / "applications" / (id + ".desktop");
    fs::create_directories(path.parent_path());
    dir_.write(fs::relative(path, dir_.path()).string(), body);
    return path;
  }
  qmtest::TempDir dir_;
};

TEST_F(ZoomDesktopEntryTest, FindsTheClientsEntryWhereItsProgramExists) {
  const auto zoom = program("zoom");
  const fs::path user = dir_ / "home/.local/share";
  const fs::path system = dir_ / "usr/share";
  const std::vector<fs::path> folders{user, system};
  const std::vector<fs::path> path{dir_ / "bin"};
  EXPECT_EQ(findZoomDesktopEntry(folders, path), std::nullopt);

  // An entry whose program is gone, and a hidden one, do not count.
  entry(user, "Zoom", "[Desktop Entry]\nName=Zoom\nExec=/nowhere/zoom %U\n");
  entry(system, "us.zoom.Zoom", "[Desktop Entry]\nHidden=true\nExec=zoom\n");
  EXPECT_EQ(findZoomDesktopEntry(folders, path), std::nullopt);

  // A program found on the search path.
  const auto native = entry(system, "Zoom", "[Desktop Entry]\nName=Zoom\nExec=zoom %U\n[Desktop Action x]\nExec=/x\n");
  EXPECT_EQ(findZoomDesktopEntry(folders, path), native);

  // Flatpak exports its entries as links into the application's folder.
  const fs::path exports = dir_ / "home/.local/share/flatpak/exports/share";
  const auto deployed = dir_.write("app/us.zoom.Zoom.desktop",
                                   "[Desktop Entry]\nExec=\"" + zoom.string() + "\" run us.zoom.Zoom\n");
  fs::create_directories(exports / "applications");
  fs::create_symlink(deployed, exports / "applications/us.zoom.Zoom.desktop");
  EXPECT_EQ(findZoomDesktopEntry({exports}, {}), exports / "applications/us.zoom.Zoom.desktop");

  // The folders in their order: the user's data, Flatpak's exports, then
  // XDG_DATA_DIRS (relative entries ignored).
  const auto variable = base::fixedEnvironment({{"XDG_DATA_DIRS", "/opt/share:relative:/usr/share"}});
  EXPECT_EQ(xdgDataFolders("/home/u", variable),
            (std::vector<fs::path>{"/home/u/.local/share", "/home/u/.local/share/flatpak/exports/share",
                                   "/var/lib/flatpak/exports/share", "/opt/share", "/usr/share"}));
}

}  // namespace
}  // namespace plenum
