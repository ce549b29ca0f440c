#include "base/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

mode_t folderModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A folder that passes as XDG_RUNTIME_DIR: ours, 0700.
fs::path makeXdgDir(const qmtest::TempDir& temp) {
  fs::path xdg = temp / "xdg";
  fs::create_directory(xdg);
  chmod(xdg.c_str(), 0700);
  return xdg;
}

TEST(RuntimeDirTest, CreatesPrivateFolderUnderUsableXdgRuntimeDir) {
  qmtest::TempDir temp;
  base::RuntimeDirLocations where{makeXdgDir(temp), temp / "tmp"};

  auto dir = base::privateRuntimeDir("quillmate", where);
  ASSERT_TRUE(dir.ok()) << dir.error().message;
  EXPECT_EQ(*dir, temp / "xdg" / "quillmate");
  EXPECT_EQ(folderModeOf(*dir), 0700u);

  // A second call accepts what the first one made.
  auto again = base::privateRuntimeDir("quillmate", where);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(*again, *dir);
}

TEST(RuntimeDirTest, FallsBackToTempFolderNamedForTheUser) {
  qmtest::TempDir temp;
  fs::path looseXdg = temp / "loose";
  fs::create_directory(looseXdg);
  chmod(looseXdg.c_str(), 0755);
  const fs::path expected = temp.path() / ("plenum-" + std::to_string(geteuid()));

  for (const auto& xdg : {std::optional<fs::path>(), std::optional<fs::path>(looseXdg),
                          std::optional<fs::path>("relative/xdg"), std::optional<fs::path>(temp / "missing")}) {
    auto dir = base::privateRuntimeDir("plenum", base::RuntimeDirLocations{xdg, temp.path()});
    ASSERT_TRUE(dir.ok()) << dir.error().message;
    EXPECT_EQ(*dir, expected);
    EXPECT_EQ(folderModeOf(*dir), 0700u);
  }
}

TEST(RuntimeDirTest, RefusesAFolderThatIsNotPrivate) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& target, const fs::path& scratch)> plant;
    int errorNumber;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"open to others",
       [](const fs::path& target, const fs::path&) {
         fs::create_directory(target);
         chmod(target.c_str(), 0755);
       },
       EPERM},
      {"group readable",
       [](const fs::path& target, const fs::path&) {
         fs::create_directory(target);
         chmod(target.c_str(), 0750);
       },
       EPERM},
      {"symbolic link to a private folder",
       [](const fs::path& target, const fs::path& scratch) {
         fs::create_directory(scratch / "elsewhere");
         chmod((scratch / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(scratch / "elsewhere", target);
       },
       ELOOP},
      {"dangling symbolic link",
       [](const fs::path& target, const fs::path& scratch) { fs::create_symlink(scratch / "nowhere", target); },
       ELOOP},
      {"plain file",
       [](const fs::path& target, const fs::path&) { std::fclose(std::fopen(target.c_str(), "w")); },
       ENOTDIR},
      {"owned by someone else",
       [](const fs::path& target, const fs::path&) {
         fs::create_directory(target);
         chmod(target.c_str(), 0700);
         EXPECT_EQ(chown(target.c_str(), 65534, 65534), 0);
       },
       EPERM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;
    qmtest::TempDir temp;
    fs::path target = temp.path() / ("quillmate-" + std::to_string(geteuid()));
    c.plant(target, temp.path());

    auto dir = base::privateRuntimeDir("quillmate", base::RuntimeDirLocations{std::nullopt, temp.path()});
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error().errorNumber, c.errorNumber) << dir.error().message;
    EXPECT_NE(dir.error().message.find(target.string()), std::string::npos) << dir.error().message;
  }
}

TEST(RuntimeDirTest, RefusesApplicationNamesThatLeaveTheFolder) {
  qmtest::TempDir temp;
  for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
    auto dir = base::privateRuntimeDir(name, base::RuntimeDirLocations{std::nullopt, temp.path()});
    ASSERT_FALSE(dir.ok()) << name;
    EXPECT_EQ(dir.error().errorNumber, EINVAL);
  }
}

TEST(RuntimeDirTest, EnsurePrivateDirectoryMakesSubfoldersAndIgnoresUmask) {
  qmtest::TempDir temp;
  mode_t previous = umask(0277);
  auto made = base::ensurePrivateDirectory(temp / "recording-1");
  umask(previous);
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_EQ(folderModeOf(temp / "recording-1"), 0700u);

  auto missingParent = base::ensurePrivateDirectory(temp / "no" / "such");
  ASSERT_FALSE(missingParent.ok());
  EXPECT_EQ(missingParent.error().errorNumber, ENOENT);
}

}  // namespace
