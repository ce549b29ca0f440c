#include "base/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(SafeFileTest, CreateExclusiveMakesAPrivateFileAndWritesIt) {
  qmtest::TempDir temp;
  auto file = base::createExclusive(temp / "capture.m4a");
  ASSERT_TRUE(file.ok()) << file.error().message;
  ASSERT_TRUE(file->write("hello ").ok());
  ASSERT_TRUE(file->write(std::string(100000, 'x')).ok());
  ASSERT_TRUE(file->sync().ok());
  ASSERT_TRUE(file->close().ok());

  EXPECT_EQ(modeOf(temp / "capture.m4a"), 0600u);
  EXPECT_EQ(temp.read("capture.m4a"), "hello " + std::string(100000, 'x'));
}

TEST(SafeFileTest, CreateExclusiveRefusesAnythingAlreadyThere) {
  qmtest::TempDir temp;
  temp.write("victim", "precious");
  temp.write("existing", "old");
  fs::create_symlink(temp / "victim", temp / "link");
  fs::create_symlink(temp / "nowhere", temp / "dangling");

  for (const char* name : {"existing", "link", "dangling"}) {
    auto file = base::createExclusive(temp / name);
    ASSERT_FALSE(file.ok()) << name;
    EXPECT_EQ(file.error().errorNumber, EEXIST) << name;
  }
  EXPECT_EQ(temp.read("victim"), "precious");
  EXPECT_EQ(temp.read("existing"), "old");
  EXPECT_FALSE(fs::exists(temp / "nowhere"));
}

TEST(SafeFileTest, CreateFreshReplacesALinkWithoutTouchingItsTarget) {
  qmtest::TempDir temp;
  temp.write("victim", "precious");
  fs::create_symlink(temp / "victim", temp / "last-recording.m4a");

  auto file = base::createFresh(temp / "last-recording.m4a");
  ASSERT_TRUE(file.ok()) << file.error().message;
  ASSERT_TRUE(file->write("new").ok());
  ASSERT_TRUE(file->close().ok());

  EXPECT_FALSE(fs::is_symlink(temp / "last-recording.m4a"));
  EXPECT_EQ(temp.read("last-recording.m4a"), "new");
  EXPECT_EQ(temp.read("victim"), "precious");
}

TEST(SafeFileTest, AppendCreatesPrivatelyAndNeverTruncates) {
  qmtest::TempDir temp;
  const fs::path log = temp / "day.log";
  for (const char* line : {"first\n", "second\n", "third\n"}) {
    auto file = base::openForAppend(log);
    ASSERT_TRUE(file.ok()) << file.error().message;
    ASSERT_TRUE(file->write(line).ok());
  }
  EXPECT_EQ(temp.read("day.log"), "first\nsecond\nthird\n");
  EXPECT_EQ(modeOf(log), 0600u);
}

TEST(SafeFileTest, OpeningRefusesLinksAndSpecialFiles) {
  qmtest::TempDir temp;
  temp.write("victim", "precious");
  fs::create_symlink(temp / "victim", temp / "link");
  ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
  fs::create_directory(temp / "folder");

  using Open = std::function<base::OsResult<base::File>(const fs::path&)>;
  const Open append = [](const fs::path& p) { return base::openForAppend(p); };
  const Open untrusted = [](const fs::path& p) { return base::openUntrusted(p); };
  struct Case {
    const char* how;
    const Open& open;
    const char* name;
    int errorNumber;
  };
  const Case cases[] = {
      {"append", append, "link", ELOOP},
      {"append", append, "fifo", ENXIO},  // refused at once: no reader, and O_NONBLOCK
      {"append", append, "folder", EISDIR},
      {"untrusted", untrusted, "link", ELOOP},
      {"untrusted", untrusted, "fifo", EINVAL},
      {"untrusted", untrusted, "folder", EINVAL},
      {"untrusted", untrusted, "missing", ENOENT},
  };
  for (const auto& c : cases) {
    auto file = c.open(temp / c.name);
    ASSERT_FALSE(file.ok()) << c.how << " " << c.name;
    EXPECT_EQ(file.error().errorNumber, c.errorNumber) << c.how << " " << c.name << ": " << file.error().message;
  }
  EXPECT_EQ(temp.read("victim"), "precious");
}

TEST(SafeFileTest, ReadUntrustedHonoursTheSizeCap) {
  qmtest::TempDir temp;
  temp.write("session", std::string(1000, 's'));
  temp.write("empty", "");

  auto whole = base::readUntrusted(temp / "session", 1000);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(*whole, std::string(1000, 's'));

  auto empty = base::readUntrusted(temp / "empty", 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");

  auto tooLarge = base::readUntrusted(temp / "session", 999);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.error().errorNumber, EFBIG);
}

TEST(SafeFileTest, ReplaceAtomicallyShowsReadersOldOrNewNeverAMix) {
  qmtest::TempDir temp;
  const fs::path target = temp / "settings.json";
  const std::string a(200000, 'a');
  const std::string b(300000, 'b');
  ASSERT_TRUE(base::replaceAtomically(target, a).ok());

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto seen = base::readUntrusted(target, 1 << 20);
      if (!seen.ok() || (*seen != a && *seen != b)) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto status = base::replaceAtomically(target, i % 2 ? a : b);
    ASSERT_TRUE(status.ok()) << status.error().message;
  }
  done = true;
  reader.join();

  EXPECT_EQ(torn, 0);
  EXPECT_EQ(temp.read("settings.json"), a);
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(SafeFileTest, FailedReplaceKeepsTheOldFileAndCleansUp) {
  qmtest::TempDir temp;
  fs::create_directory(temp / "history.json");  // a rename cannot replace a folder
  temp.write("history.json/keep", "old");

  auto status = base::replaceAtomically(temp / "history.json", "new");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().errorNumber, EISDIR) << status.error().message;
  EXPECT_EQ(temp.read("history.json/keep"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);

  auto noFolder = base::replaceAtomically(temp / "missing" / "x.json", "new");
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().errorNumber, ENOENT);
}

TEST(SafeFileTest, AFullDiskIsRecognisableByItsErrorNumber) {
  base::File full(open("/dev/full", O_WRONLY | O_CLOEXEC), "/dev/full");
  ASSERT_TRUE(full.isOpen());
  auto status = full.write("line\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().errorNumber, ENOSPC);
  EXPECT_TRUE(status.error().isDiskFull());
  EXPECT_EQ(status.error().message, "write /dev/full: No space left on device");

  base::Error converted = status.error();
  EXPECT_EQ(converted.code, "os.ENOSPC");
}

}  // namespace
