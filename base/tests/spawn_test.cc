#include "base/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "testing/temp_dir.h"

namespace {

// Runs the child with its standard output on a pipe and returns what it
// wrote; expects it to exit with status 0.
std::string outputOf(base::SpawnSpec spec) {
  auto pipe = base::makePipe();
  EXPECT_TRUE(pipe.ok());
  if (!pipe) return {};
  spec.descriptors[1] = pipe->write.get();
  auto pid = base::spawnProcess(spec);
  EXPECT_TRUE(pid.ok()) << (pid.ok() ? "" : pid.error().message);
  if (!pid) return {};
  pipe->write.reset();
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe->read.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  EXPECT_EQ(waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

// Opens `path` at exactly descriptor `fd`.
base::UniqueFd openAt(const std::filesystem::path& path, int fd, int flags) {
  int opened = ::open(path.c_str(), flags | O_RDONLY);
  EXPECT_GE(opened, 0);
  if (opened != fd) {
    EXPECT_EQ(::dup3(opened, fd, flags & O_CLOEXEC), fd);
    ::close(opened);
  }
  return base::UniqueFd(fd);
}

TEST(SpawnTest, GivesTheChildExactlyTheDescriptorsAskedFor) {
  qmtest::TempDir temp;
  const auto first = temp.write("first", "");
  const auto second = temp.write("second", "");
  const auto third = temp.write("third", "");
  // Two descriptors of ours that trade places in the child, and one that
  // keeps its number although it is close-on-exec; what else is open here
  // (not close-on-exec, like 44) stays out.
  auto a = openAt(first, 40, 0);
  auto b = openAt(second, 41, 0);
  auto c = openAt(third, 42, O_CLOEXEC);
  auto leak = openAt(first, 44, 0);

  base::SpawnSpec spec{"/bin/sh", {"-c", "ls /proc/self/fd | tr '\\n' ' '; readlink /proc/self/fd/0 /proc/self/fd/40 /proc/self/fd/41 /proc/self/fd/42"}};
  spec.descriptors = {{0, base::SpawnSpec::kDevNull}, {40, 41}, {41, 40}, {42, 42}, {2, base::SpawnSpec::kDevNull}};
  EXPECT_EQ(outputOf(spec), "0 1 2 3 40 41 42 /dev/null\n" + second.string() + "\n" + first.string() + "\n" +
                                third.string() + "\n");
}

TEST(SpawnTest, StartsWithACleanSignalStateWhereAsked) {
  qmtest::TempDir temp;
  // What a parent may have changed: a blocked and an ignored signal.
  sigset_t usr1, previousMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
  auto previousPipe = std::signal(SIGPIPE, SIG_IGN);

  base::SpawnSpec spec{"/bin/sh",
                       {"-c", "pwd; cut -d ' ' -f 1,5 /proc/$$/stat; exec grep -E '^Sig(Blk|Ign)' /proc/self/status"}};
  spec.workingDirectory = temp.path();
  spec.newProcessGroup = true;
  std::string output = outputOf(spec);

  std::signal(SIGPIPE, previousPipe);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  // Lines: the folder, the pid and the process group, the blocked and the
  // ignored signals as hexadecimal masks (read by the shell's last command
  // itself: while the shell starts a command it blocks every signal for a
  // moment). Signals 32 and 33 belong to the C library, which sets them up
  // itself.
  std::istringstream lines(output);
  std::string folder, blocked, ignored, pid, group;
  std::getline(lines, folder);
  lines >> pid >> group >> blocked >> blocked >> ignored >> ignored;
  EXPECT_EQ(folder, std::filesystem::canonical(temp.path()).string());
  const unsigned long long standardSignals = 0x7fffffffULL;
  EXPECT_EQ(std::stoull(blocked, nullptr, 16) & standardSignals, 0u) << output;
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & standardSignals, 0u) << output;
  EXPECT_EQ(group, pid);
}

TEST(SpawnTest, RefusesWhatCannotBeStarted) {
  const std::pair<base::SpawnSpec, int> cases[] = {
      {{"true", {}}, EINVAL},          // no PATH search
      {{"/no/such/tool", {}}, ENOENT},
      {{"/bin/true", {}, {}, {{0, 987}}}, EBADF},  // a descriptor of ours that is not open
      {{"/bin/true", {}, {}, {{-1, 0}}}, EINVAL},
  };
  for (const auto& [spec, errorNumber] : cases) {
    auto pid = base::spawnProcess(spec);
    ASSERT_FALSE(pid.ok()) << spec.program;
    EXPECT_EQ(pid.error().errorNumber, errorNumber) << pid.error().message;
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
