#include "base/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "testing/temp_dir.h"

using namespace std::chrono_literals;

namespace {

base::ChildProcessResult runOk(const base::ChildProcessSpec& spec) {
  auto result = base::ChildProcess::run(spec);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? std::move(result).value() : base::ChildProcessResult{};
}

base::ChildProcessSpec shell(std::string script) { return {"/bin/sh", {"-c", std::move(script)}}; }

// No child of ours is left unreaped.
void expectNoChildren() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessTest, PassesArgumentsVerbatimWithoutAShell) {
  auto result = runOk({"/usr/bin/printf", {"[%s]", "a b", "$HOME", "; rm -rf /", "'quoted'", ""}});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "[a b][$HOME][; rm -rf /]['quoted'][]");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.describeStatus(), "exit status 0");
}

TEST(ChildProcessTest, ReportsExitCodesAndSignals) {
  auto failed = runOk(shell("echo oops >&2; exit 3"));
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.signal, std::nullopt);
  EXPECT_EQ(failed.standardError, "oops\n");

  auto killed = runOk(shell("kill -9 $$"));
  EXPECT_FALSE(killed.succeeded());
  EXPECT_EQ(killed.exitCode, std::nullopt);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(killed.describeStatus(), "signal 9");
  expectNoChildren();
}

TEST(ChildProcessTest, DrainsLargeOutputOnBothPipesAtOnce) {
  // Each stream alone overflows a pipe buffer many times; reading one after
  // the other would deadlock.
  auto result = runOk(shell(
      "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; i=$((i+1)); done"));
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput, std::string(1 << 20, '\0'));
  EXPECT_EQ(result.standardError, std::string(1 << 20, '\0'));
}

TEST(ChildProcessTest, TimeOutTerminatesThenKillsAndReaps) {
  base::ChildProcessSpec polite{"/bin/sleep", {"5"}};
  polite.timeout = 100ms;
  auto terminated = runOk(polite);
  EXPECT_TRUE(terminated.timedOut);
  EXPECT_FALSE(terminated.succeeded());
  EXPECT_EQ(terminated.signal, SIGTERM);
  EXPECT_EQ(terminated.describeStatus(), "timed out (signal 15)");

  // A child that ignores SIGTERM gets SIGKILL after the grace period, and
  // the grandchild still holding the pipes is not waited for.
  // The time-out leaves a loaded machine's shell ample time to set its trap.
  auto stubborn = shell("trap '' TERM; echo ready; while :; do :; done");
  stubborn.timeout = 2s;
  stubborn.killGracePeriod = 100ms;
  auto killed = runOk(stubborn);
  EXPECT_TRUE(killed.timedOut);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(killed.standardOutput, "ready\n");
  expectNoChildren();
}

TEST(ChildProcessTest, DoesNotWaitForDescendantsHoldingThePipes) {
  auto result = runOk(shell("/bin/sleep 5 & echo started"));
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.standardOutput, "started\n");
}

TEST(ChildProcessTest, StandardInputIsDevNull) {
  auto result = runOk({"/usr/bin/readlink", {"/proc/self/fd/0"}});
  EXPECT_EQ(result.standardOutput, "/dev/null\n");
  // A tool reading standard input sees its end at once instead of hanging.
  EXPECT_EQ(runOk({"/bin/cat", {}}).standardOutput, "");
}

TEST(ChildProcessTest, InheritsNoOtherDescriptor) {
  // Descriptors opened without O_CLOEXEC, as a library might.
  int leaks[] = {open("/dev/null", O_RDONLY), open("/dev/null", O_RDONLY), open("/dev/zero", O_RDONLY)};
  auto result = runOk({"/bin/ls", {"/proc/self/fd"}});
  for (int fd : leaks) close(fd);
  // 3 is the folder that ls itself opened to list it.
  EXPECT_EQ(result.standardOutput, "0\n1\n2\n3\n");
}

TEST(ChildProcessTest, BuildsTheEnvironment) {
  setenv("QM_CHILD_TEST_INHERITED", "from-parent", 1);
  base::ChildProcessSpec clean{"/usr/bin/env", {}};
  clean.inheritEnvironment = false;
  clean.environment = {{"GST_REGISTRY_FORK", "no"}, {"EMPTY", ""}};
  EXPECT_EQ(runOk(clean).standardOutput, "EMPTY=\nGST_REGISTRY_FORK=no\n");

  base::ChildProcessSpec inherited{"/bin/sh", {"-c", "echo $QM_CHILD_TEST_INHERITED $HOME"}};
  inherited.environment = {{"HOME", "/nowhere"}};
  EXPECT_EQ(runOk(inherited).standardOutput, "from-parent /nowhere\n");
  unsetenv("QM_CHILD_TEST_INHERITED");
}

TEST(ChildProcessTest, RefusesWhatCannotBeStarted) {
  qmtest::TempDir temp;
  const std::string notExecutable = temp.write("tool", "#!/bin/sh\necho ran\n").string();
  const std::pair<base::ChildProcessSpec, int> cases[] = {
      {{"sh", {"-c", "true"}}, EINVAL},                  // not an absolute path: no PATH search
      {{"/no/such/tool", {}}, ENOENT},
      {{notExecutable, {}}, EACCES},
      {{"/usr/bin/env", {}, true, {{"A=B", "c"}}}, EINVAL},  // bad environment name
  };
  for (const auto& [spec, errorNumber] : cases) {
    auto result = base::ChildProcess::run(spec);
    ASSERT_FALSE(result.ok()) << spec.program;
    EXPECT_EQ(result.error().errorNumber, errorNumber) << result.error().message;
  }
  expectNoChildren();
}

}  // namespace
