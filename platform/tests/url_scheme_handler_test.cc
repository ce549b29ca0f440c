#include "platform/native/url_scheme_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/child_process.h"
#include "testing/temp_dir.h"

namespace platform::native {
namespace {

class UrlSchemeHandler : public ::testing::Test {
 protected:
  UrlSchemeHandlerOptions options(const std::filesystem::path& program) {
    UrlSchemeHandlerOptions o;
    o.scheme = "quillmate";
    o.applicationName = "quillmate";
    o.displayName = "Quillmate";
    o.executable = program;
    o.dataHome = dir / "data";
    o.configHome = dir / "config";
    o.dataDirs = {dir / "system"};
    o.configDirs = {dir / "xdg"};
    o.updateDesktopDatabase = updater;
    return o;
  }
  std::string mimeapps() const { return dir.read("config/mimeapps.list"); }
  std::string updates() const {
    return std::filesystem::exists(dir / "updates") ? dir.read("updates") : std::string();
  }

  qmtest::TempDir dir;
  // Stands in for update-desktop-database: records the folder it was given.
  std::filesystem::path updater = [this] {
    auto script = dir.write("update-desktop-database",
                            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (dir / "updates").string() + "\"\n");
    ::chmod(script.c_str(), 0700);
    return script;
  }();
};

TEST_F(UrlSchemeHandler, TheRunningProgramBecomesTheDefaultHandlerOnce) {
  std::filesystem::create_directories(dir / "config");
  dir.write("config/mimeapps.list",
            "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/quillmate=old.desktop\n\n"
            "[Added Associations]\ntext/plain=editor.desktop;\n");
  // An older build's entry, the default until now.
  std::filesystem::create_directories(dir / "data/applications");
  dir.write("data/applications/old.desktop",
            "[Desktop Entry]\nExec=/old/build/quillmate %u\nMimeType=x-scheme-handler/quillmate;\n");

  const std::filesystem::path program = "/home/ada/src/quill mate/build/app/quillmate";
  auto first = registerUrlSchemeHandler(options(program));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(first->changed);
  EXPECT_EQ(first->entry, dir / "data/applications/quillmate-url-handler.desktop");
  EXPECT_EQ(dir.read("data/applications/quillmate-url-handler.desktop"),
            "[Desktop Entry]\nType=Application\nName=Quillmate\n"
            "Exec=\"/home/ada/src/quill mate/build/app/quillmate\" %u\nTerminal=false\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/quillmate;\n");
  // Only the scheme's line changed.
  EXPECT_EQ(mimeapps(),
            "[Default Applications]\ntext/html=browser.desktop\n"
            "x-scheme-handler/quillmate=quillmate-url-handler.desktop;\n\n"
            "[Added Associations]\ntext/plain=editor.desktop;\n");
  EXPECT_EQ(updates(), (dir / "data/applications").string() + "\n");
  EXPECT_NE(first->description.find("🔗 Registered /home/ada/src/quill mate/build/app/quillmate"), std::string::npos);

  // The next start finds it done.
  auto again = registerUrlSchemeHandler(options(program));
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->changed);
  EXPECT_EQ(updates(), (dir / "data/applications").string() + "\n");
  EXPECT_NE(again->description.find("already open"), std::string::npos) << again->description;
}

TEST_F(UrlSchemeHandler, AnInstalledEntryIsUsedForItsOwnProgramAndLeftAloneByAnother) {
  std::filesystem::create_directories(dir / "system/applications");
  const std::string installed =
      "[Desktop Entry]\nName=Quillmate\nExec=/opt/q/bin/quillmate %u\nMimeType=x-scheme-handler/quillmate;\n";
  dir.write("system/applications/quillmate.desktop", installed);

  // The installed program: its own entry becomes the default, nothing is
  // written beside it.
  auto own = registerUrlSchemeHandler(options("/opt/q/bin/quillmate"));
  ASSERT_TRUE(own.ok()) << own.error().message;
  EXPECT_EQ(own->entry, dir / "system/applications/quillmate.desktop");
  EXPECT_EQ(mimeapps(), "[Default Applications]\nx-scheme-handler/quillmate=quillmate.desktop;\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "data/applications/quillmate-url-handler.desktop"));
  EXPECT_FALSE(registerUrlSchemeHandler(options("/opt/q/bin/quillmate"))->changed);

  // A build of the program takes the scheme through an entry of its own;
  // the installed entry is not shadowed or changed.
  auto build = registerUrlSchemeHandler(options("/src/build/app/quillmate"));
  ASSERT_TRUE(build.ok());
  EXPECT_TRUE(build->changed);
  EXPECT_EQ(build->entry, dir / "data/applications/quillmate-url-handler.desktop");
  EXPECT_FALSE(std::filesystem::exists(dir / "data/applications/quillmate.desktop"));
  EXPECT_EQ(dir.read("system/applications/quillmate.desktop"), installed);
  EXPECT_EQ(mimeapps(), "[Default Applications]\nx-scheme-handler/quillmate=quillmate-url-handler.desktop;\n");
}

// The entry registered for a program at a plain path is one xdg-open can
// start also on a desktop it does not know, where it runs the Exec value's
// first word as it stands (a quoted word names no program there).
TEST_F(UrlSchemeHandler, XdgOpenWithoutAKnownDesktopStartsTheRegisteredProgram) {
  const auto received = dir / "received";
  const auto program = dir.write("handler", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + received.string() + "\"\n");
  ::chmod(program.c_str(), 0700);
  ASSERT_TRUE(registerUrlSchemeHandler(options(program)).ok());
  EXPECT_NE(dir.read("data/applications/quillmate-url-handler.desktop").find("Exec=" + program.string() + " %u\n"),
            std::string::npos);

  base::ChildProcessSpec spec{"/usr/bin/xdg-open", {"quillmate://oauth-callback?code=1"}};
  spec.inheritEnvironment = false;
  spec.environment = {{"PATH", "/usr/bin:/bin"},
                      {"HOME", dir.path().string()},
                      {"DISPLAY", ":0"},  // only looked at for being set
                      {"XDG_DATA_HOME", (dir / "data").string()},
                      {"XDG_CONFIG_HOME", (dir / "config").string()},
                      {"XDG_DATA_DIRS", (dir / "system").string()},
                      {"XDG_CONFIG_DIRS", (dir / "xdg").string()}};
  spec.timeout = std::chrono::seconds(60);
  auto opened = base::ChildProcess::run(spec);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_TRUE(opened->succeeded()) << opened->standardError;
  ASSERT_TRUE(std::filesystem::exists(received)) << opened->standardError;
  EXPECT_EQ(dir.read("received"), "quillmate://oauth-callback?code=1\n");
}

TEST_F(UrlSchemeHandler, WorksWithoutTheCacheToolAndRefusesARelativeProgram) {
  auto o = options("/usr/bin/quillmate");
  o.updateDesktopDatabase = dir / "not-installed";
  auto registered = registerUrlSchemeHandler(o);
  ASSERT_TRUE(registered.ok()) << registered.error().message;
  EXPECT_TRUE(registered->changed);
  EXPECT_EQ(updates(), "");
  EXPECT_FALSE(registerUrlSchemeHandler(options("build/app/quillmate")).ok());
}

}  // namespace
}  // namespace platform::native
