// Reading processes from /proc: a fixture folder for the parsing (a name
// with spaces and parentheses, the start time from the boot time), and this
// machine's /proc for launches, exits and exit watches of real children.
#include "platform/native/proc_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/spawn.h"
#include "log_lines.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

TEST(ProcProcesses, ReadsStatCmdlineAndTheStartTime) {
  qmtest::TempDir proc;
  proc.write("stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n");
  std::filesystem::create_directories(proc.path() / "4242");
  // The name may hold spaces and parentheses: fields count from the last ")".
  const std::string fields = " S 77 4242 4242 0 -1 4194304 1 0 0 0 1 2 0 0 20 0 1 0 250 1 1";
  proc.write("4242/stat", "4242 (odd) name (x)" + fields + "\n");
  proc.write("4242/cmdline", std::string("/opt/meeting/meeting\0--type=renderer\0", 37));
  auto info = readProcess(proc.path(), 4242);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->pid, 4242);
  EXPECT_EQ(info->parentPid, 77);
  EXPECT_EQ(info->name, "meeting");
  // No executable link here: the application is argv[0]'s file name.
  EXPECT_EQ(info->applicationId, "meeting");
  const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) +
                     std::chrono::milliseconds(250 * 1000 / ::sysconf(_SC_CLK_TCK));
  EXPECT_EQ(info->startTime, start);

  proc.write("4243/stat", "4243 (short");
  EXPECT_FALSE(readProcess(proc.path(), 4243).has_value());
  EXPECT_FALSE(readProcess(proc.path(), 4244).has_value());
}

// A fixture /proc: processes written as the kernel shows them, the last
// pid handed out, and the table's launch and exit events as "+pid name" and
// "-pid name".
class FixtureProc {
 public:
  explicit FixtureProc(long long bootTime) { folder_.write("stat", "btime " + std::to_string(bootTime) + "\n"); }

  const std::filesystem::path& path() const { return folder_.path(); }

  // Process `pid` runs `program`, started `startTicks` after the boot.
  void write(int pid, const std::string& program, long startTicks = 0) {
    std::filesystem::create_directories(path() / std::to_string(pid));
    folder_.write(std::to_string(pid) + "/stat", std::to_string(pid) + " (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                                     std::to_string(startTicks) + " 1 1\n");
    folder_.write(std::to_string(pid) + "/cmdline", program + std::string(1, '\0'));
  }
  void remove(int pid) { std::filesystem::remove_all(path() / std::to_string(pid)); }
  void lastPid(int pid) { folder_.write("loadavg", "0.10 0.20 0.30 1/40 " + std::to_string(pid) + "\n"); }

 private:
  qmtest::TempDir folder_;
};

class ProcessEventLog {
 public:
  explicit ProcessEventLog(ProcProcesses& processes)
      : subscription_(processes.observe([this](const ProcessEvent& event) {
          std::lock_guard lock(mutex_);
          events_.push_back((event.kind == ProcessEvent::Kind::launched ? "+" : "-") +
                            std::to_string(event.process.pid) + " " + event.process.name);
          changed_.notify_all();
        })) {}

  // The first `count` events, once there are that many (fewer when they do
  // not come).
  std::vector<std::string> first(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, qmtest::kStepLimit, [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  Subscription subscription_;
};

// What the table holds: "pid name" with `withPids`, else the names.
std::vector<std::string> runningIn(ProcProcesses& processes, bool withPids = false) {
  std::vector<std::string> out;
  for (const auto& process : processes.running()) {
    out.push_back(withPids ? std::to_string(process.pid) + " " + process.name : process.name);
  }
  return out;
}

// The table reads a pid once, drops it when it leaves the listing, and
// reads again only a process young enough to exec still.
TEST(ProcProcesses, RefreshesReadOnlyNewPidsAndYoungProcesses) {
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  FixtureProc proc(now - 5);
  proc.write(100, "/usr/bin/old");  // started with the boot, 5 s ago
  // Young however long this test takes on a loaded machine: it starts a
  // minute from now.
  const long young = 65 * ::sysconf(_SC_CLK_TCK);
  proc.write(101, "/usr/bin/young", young);
  proc.write(103, "/usr/bin/gone");
  ProcProcesses processes(proc.path());
  ProcessEventLog events(processes);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"old", "young", "gone"}));

  proc.write(100, "/usr/bin/changed");  // not read again: the table knows it
  proc.write(101, "/usr/bin/execd", young);
  proc.write(102, "/usr/bin/new");
  proc.remove(103);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"old", "execd", "new"}));
  EXPECT_EQ(events.first(3), (std::vector<std::string>{"+102 new", "-103 gone", "+101 execd"}));
}

// The table follows the last pid handed out and the number of processes
// without listing /proc: threads move only the last pid, a process that
// started is the live one among the pids handed out since, and one that
// ended is looked for among those added last. /proc is listed again when
// the counts do not account for a change (here: the pids wrapped). (A
// fixture folder counts its pid folders.)
TEST(ProcProcesses, FollowsTheCountsAndListsOnlyWhenTheyDoNotTell) {
  FixtureProc proc(1700000000);
  proc.lastPid(101);
  proc.write(100, "/usr/bin/first");
  proc.write(101, "/usr/bin/second");
  ProcProcesses processes(proc.path());
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"first", "second"}));
  // A change only a listing would see (pid 100's folder turns into 50's,
  // the count unchanged), while threads take pids 102 to 104: not listed.
  proc.remove(100);
  proc.write(50, "/usr/bin/hidden");
  proc.lastPid(104);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"first", "second"}));
  // A process took pid 106 while 101 ended: followed, still not listed.
  proc.write(106, "/usr/bin/third");
  proc.remove(101);
  proc.lastPid(106);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"first", "third"}));
  // The pids wrapped: listed.
  proc.lastPid(10);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"hidden", "third"}));
}

// A pid of the table handed out again (here after the pids wrapped, which
// a listing follows) belongs to another process: the old one is told gone
// and the new one launched, while a pid whose process started at the same
// time is the same process and is told nothing.
TEST(ProcProcesses, APidHandedOutAgainIsAnotherProcess) {
  FixtureProc proc(1700000000);
  proc.lastPid(150);
  proc.write(100, "/usr/bin/first", 5);
  proc.write(101, "/usr/bin/second", 10);
  proc.write(140, "/usr/bin/third", 15);
  ProcProcesses processes(proc.path());
  ProcessEventLog events(processes);
  EXPECT_EQ(runningIn(processes, true), (std::vector<std::string>{"100 first", "101 second", "140 third"}));

  // The pids wrapped and reached 120: 101 went to another program, 100 is
  // the process it was, and 140 was not handed out again.
  proc.write(101, "/usr/bin/other", 900);
  proc.write(140, "/usr/bin/unseen", 15);
  proc.lastPid(120);
  EXPECT_EQ(runningIn(processes, true), (std::vector<std::string>{"100 first", "101 other", "140 third"}));
  EXPECT_EQ(events.first(2), (std::vector<std::string>{"-101 second", "+101 other"}));
}

pid_t spawnSleep() {
  base::SpawnSpec spec{"/usr/bin/sleep", {"30"}, {}};
  spec.descriptors = {{0, base::SpawnSpec::kDevNull}, {1, base::SpawnSpec::kDevNull}, {2, 2}};
  auto pid = base::spawnProcess(spec);
  return pid ? *pid : -1;
}

// Live children, each named in a fixture /proc as "/usr/bin/child<i>":
// ended and reaped with the object, or earlier through end().
class LiveChildren {
 public:
  LiveChildren(FixtureProc& proc, int count) {
    for (int i = 0; i < count; ++i) {
      pids_.push_back(spawnSleep());
      proc.write(pids_.back(), "/usr/bin/child" + std::to_string(i));
    }
    proc.lastPid(*std::max_element(pids_.begin(), pids_.end()));
  }
  ~LiveChildren() {
    for (pid_t pid : pids_) end(pid);
  }
  pid_t operator[](std::size_t i) const { return pids_[i]; }
  std::size_t size() const { return pids_.size(); }
  static void end(pid_t pid) {
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return;
    ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// The table learns that a process it knows ended from the process's pidfd,
// whatever the counts and the listing say: here its pid folder stays and
// the counts do not move, and a listing afterwards (the pids wrapped) does
// not bring it back.
TEST(ProcProcesses, AKnownProcessThatEndsIsToldByItsPidfd) {
  FixtureProc proc(1700000000);
  LiveChildren children(proc, 3);
  ProcProcesses processes(ProcProcesses::Options{.proc = proc.path(), .livePids = true});
  ProcessEventLog events(processes);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"child0", "child1", "child2"}));

  LiveChildren::end(children[1]);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"child0", "child2"}));
  EXPECT_EQ(events.first(1), (std::vector<std::string>{"-" + std::to_string(children[1]) + " child1"}));
  proc.lastPid(1);
  EXPECT_EQ(runningIn(processes), (std::vector<std::string>{"child0", "child2"}));
}

// Pidfds may take half the open files at most. Past that the table says so
// once, gives its pidfds back and finds the ended processes from the counts
// and listings: no process is missed meanwhile.
TEST(ProcProcesses, WhenPidfdsRunOutEndsAreFoundFromTheCounts) {
  FixtureProc proc(1700000000);
  LiveChildren children(proc, 48);
  auto log = std::make_shared<LogLines>();
  ProcProcesses processes(
      ProcProcesses::Options{.applicationName = "test", .log = log, .proc = proc.path(), .livePids = true});
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto openBefore = openFiles();
  // Room for 32 pidfds, and for everything else this test opens.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit lowered{static_cast<rlim_t>(std::max<long>(64, openBefore + 32)), limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{limit};
  ASSERT_LT(lowered.rlim_cur / 2, children.size());

  // Past the first 32, and at the next refresh (a listing) too.
  for (int refresh = 0; refresh < 2; ++refresh) EXPECT_EQ(runningIn(processes).size(), children.size());
  EXPECT_LE(openFiles(), openBefore + 2) << "the pidfds are given back";
  LiveChildren::end(children[5]);
  proc.remove(children[5]);
  EXPECT_EQ(runningIn(processes).size(), children.size() - 1);
  const auto lines = log->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Processes: Ended processes are found by listing /proc: no pidfd for a process (Too many open files)");
}

// This machine's /proc: children that start and end between two questions
// (threads starting meanwhile) are in the table exactly while they run.
TEST(ProcProcesses, TheTableHoldsTheChildrenThatRun) {
  ProcProcesses processes;
  auto has = [&](pid_t pid) {
    auto all = processes.running();
    return std::any_of(all.begin(), all.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
  };
  EXPECT_TRUE(has(::getpid()));
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) children.push_back(spawnSleep());
    std::thread([] {}).join();
    for (pid_t child : children) EXPECT_TRUE(has(child)) << "round " << round;
    for (std::size_t i = 0; i < children.size(); i += 2) {
      ::kill(children[i], SIGKILL);
      ::waitpid(children[i], nullptr, 0);
    }
    std::thread([] {}).join();
    for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(has(children[i]), i % 2 == 1) << "round " << round;
    for (std::size_t i = 1; i < children.size(); i += 2) {
      ::kill(children[i], SIGKILL);
      ::waitpid(children[i], nullptr, 0);
    }
    for (pid_t child : children) EXPECT_FALSE(has(child)) << "round " << round;
  }
}

std::chrono::nanoseconds bootClock() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How long a process has run: from its start in clock ticks since the boot
// to the boot clock now, to the tick, whatever the wall clock and the boot
// time (in whole seconds of it) say.
TEST(ProcProcesses, TellsHowLongAProcessHasRunToTheTick) {
  const auto tick = std::chrono::nanoseconds(1'000'000'000 / ::sysconf(_SC_CLK_TCK));
  {
    // A live child: its start lies between the times read around its spawn.
    ProcProcesses processes;
    const auto beforeStart = std::chrono::steady_clock::now();
    const pid_t child = spawnSleep();
    const auto afterStart = std::chrono::steady_clock::now();
    ASSERT_GT(child, 0);
    const auto beforeAsking = std::chrono::steady_clock::now();
    const auto ran = processes.runningFor(child);
    const auto afterAsking = std::chrono::steady_clock::now();
    LiveChildren::end(child);
    ASSERT_TRUE(ran.has_value());
    EXPECT_GE(*ran, beforeAsking - afterStart);
    EXPECT_LE(*ran, afterAsking - beforeStart + tick);
    EXPECT_FALSE(processes.runningFor(child).has_value());
  }
  // A fixture /proc: 12.34 s after the boot, in ticks.
  FixtureProc proc(1700000000);
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  proc.write(4242, "/usr/bin/started", 1234 * ticksPerSecond / 100);
  ProcProcesses processes(proc.path());
  const auto before = bootClock();
  const auto ran = processes.runningFor(4242);
  const auto after = bootClock();
  ASSERT_TRUE(ran.has_value());
  EXPECT_GE(*ran, before - std::chrono::milliseconds(12340));
  EXPECT_LE(*ran, after - std::chrono::milliseconds(12340));
  EXPECT_FALSE(processes.runningFor(4243).has_value());
}

TEST(ProcProcesses, ToldOfLaunchesExitsAndTheExitOfAWatchedProcess) {
  ProcProcesses processes;
  auto self = processes.process(::getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->parentPid, ::getppid());
  EXPECT_EQ(self->applicationId, "platform_tests");

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ProcessEvent> events;
  bool exited = false;
  auto subscription = processes.observe([&](const ProcessEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  });
  const pid_t child = spawnSleep();
  ASSERT_GT(child, 0);
  auto watch = processes.watchExit(child, [&] {
    std::lock_guard lock(mutex);
    exited = true;
    changed.notify_all();
  });
  auto seen = [&](ProcessEvent::Kind kind) {
    return std::any_of(events.begin(), events.end(),
                       [&](const ProcessEvent& e) { return e.kind == kind && e.process.pid == child; });
  };
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, qmtest::kStepLimit, [&] { return seen(ProcessEvent::Kind::launched); }));
    auto launched = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.process.pid == child; });
    EXPECT_EQ(launched->process.applicationId, "sleep");
    EXPECT_EQ(launched->process.parentPid, ::getpid());
    EXPECT_FALSE(exited);
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, qmtest::kStepLimit, [&] { return exited && seen(ProcessEvent::Kind::exited); }));
  }

  // A process that is not running: told at once.
  bool gone = false;
  auto none = processes.watchExit(child, [&] {
    std::lock_guard lock(mutex);
    gone = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, qmtest::kStepLimit, [&] { return gone; }));
}

}  // namespace
}  // namespace platform::native
