// Installed versions from the package database and from Flatpak
// installations, as the recorder asks for them by bundle id.
#include "platform/package_versions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace platform {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string metainfo(const std::string& id, const std::string& releases) {
  return "<?xml version=\"1.0\"?>\n<component type=\"desktop-application\">\n  <id>" + id +
         "</id>\n  <releases>\n" + releases + "  </releases>\n</component>\n";
}

TEST(PackageApplicationVersions, DebianPackagesFirstThenTheUsersAndTheSystemsFlatpaks) {
  qmtest::TempDir root;
  write(root / "status",
        "Package: chromium\nStatus: install ok installed\nVersion: 1:120.0.6099.224-1~deb12u1\n\n"
        "Package: brave-browser\nStatus: deinstall ok config-files\nVersion: 1.60.1\n\n"
        "Package: zoom\nStatus: install ok installed\nVersion: 6.2.5.2158\n");
  const auto user = root.path() / "home/.local/share/flatpak";
  const auto system = root.path() / "system";
  // Brave was removed as a package and runs from the user's Flatpak; Slack
  // from the system's, whose metainfo lists the newest release first.
  write(user / "app/com.brave.Browser/current/active/files/share/metainfo/com.brave.Browser.metainfo.xml",
        metainfo("com.brave.Browser", "    <release version=\"1.61.2\" date=\"2024-01-01\"/>\n"));
  write(system / "app/com.slack.Slack/current/active/files/share/appdata/com.slack.Slack.appdata.xml",
        metainfo("com.slack.Slack", "    <release date=\"2024-02-01\" version='4.36.140'>\n    </release>\n"
                                    "    <release version=\"4.35.0\"/>\n"));
  // A metainfo without releases gives no version.
  write(system / "app/com.opera.Opera/current/active/files/share/metainfo/com.opera.Opera.metainfo.xml",
        metainfo("com.opera.Opera", ""));

  PackageApplicationVersions versions({root / "status", {user, system}});
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"org.chromium.Chromium", "120.0.6099.224"},
      {"us.zoom.xos", "6.2.5.2158"},
      {"com.brave.Browser", "1.61.2"},
      {"com.tinyspeck.slackmacgap", "4.36.140"},
      {"com.operasoftware.Opera", std::nullopt},
      {"com.google.Chrome", std::nullopt},
      {"com.example.Unknown", std::nullopt},
  };
  for (const auto& [bundleId, expected] : cases) {
    auto found = versions.version(bundleId);
    EXPECT_EQ(found ? found->shortVersion : std::nullopt, expected) << bundleId;
    if (found) {
      EXPECT_FALSE(found->build) << bundleId;
    }
  }
  // Without a readable status file the Flatpaks still answer.
  PackageApplicationVersions noDpkg({root / "missing", {user, system}});
  EXPECT_EQ(noDpkg.version("com.brave.Browser")->shortVersion, "1.61.2");
  EXPECT_FALSE(noDpkg.version("us.zoom.xos"));
}

TEST(PackageApplicationVersions, VersionTexts) {
  EXPECT_EQ(debianUpstreamVersion("1:120.0.6099.224-1~deb12u1"), "120.0.6099.224");
  EXPECT_EQ(debianUpstreamVersion("6.2.5.2158"), "6.2.5.2158");
  EXPECT_EQ(debianUpstreamVersion("2.1-beta-3"), "2.1-beta");
  EXPECT_EQ(appStreamReleaseVersion("<releases><release date=\"x\" xversion=\"9\" version=\"2\"/>"), "2");
  EXPECT_FALSE(appStreamReleaseVersion("<release version=\"1\"/>"));  // not inside <releases>
  EXPECT_FALSE(appStreamReleaseVersion("<releases><release version=\"\"/>"));
  EXPECT_FALSE(appStreamReleaseVersion("<releases><release version=\"3"));
}

}  // namespace
}  // namespace platform
