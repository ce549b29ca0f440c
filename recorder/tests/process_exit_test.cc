// The process's ends, each in a child process of its own (death tests): the
// steps each end runs and in which order, what an end asked for meanwhile
// does, the watchdog for a step that never returns, and the termination
// signals that end the process through the orderly end. The steps write
// their names on standard error, which the death tests read.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "plenum/core/process_exit.h"
#include "plenum/core/termination_signals.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

void say(std::string_view text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

// "end" before any end, "exit" before an orderly one.
void addSteps(ProcessExit& ending) {
  ending.beforeEnd("first", [] { say("end\n"); });
  ending.beforeExit("second", [] { say("exit\n"); });
}

class ProcessExitTest : public ::testing::Test {
 protected:
  // The children start threads (the watchdog, the signals' thread).
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessExitTest, EachEndRunsItsStepsInOrder) {
  EXPECT_EXIT(
      {
        ProcessExit ending;
        addSteps(ending);
        ending.exit(7);
      },
      ::testing::ExitedWithCode(7), "^end\nexit\n$");
  EXPECT_EXIT(
      {
        ProcessExit ending;
        addSteps(ending);
        ending.endBySignal(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "^end\nexit\n$");
  EXPECT_EXIT(
      {
        ProcessExit ending;
        addSteps(ending);
        ending.abort();
      },
      ::testing::KilledBySignal(SIGABRT), "^end\n$");
}

// What comes between begin() and the exit (the answer to "shutdown") comes
// after the desktop is given back, and the steps for any end run once.
TEST_F(ProcessExitTest, BeginRunsTheStepsForAnyEndBeforeWhatFollows) {
  EXPECT_EXIT(
      {
        ProcessExit ending;
        addSteps(ending);
        ending.begin();
        ending.begin();
        say("answer\n");
        ending.exit(0);
      },
      ::testing::ExitedWithCode(0), "^end\nanswer\nexit\n$");
}

TEST_F(ProcessExitTest, AnEndAskedForWithinAStepEndsAtOnce) {
  EXPECT_EXIT(
      {
        ProcessExit ending;
        ending.beforeEnd("first", [&ending] {
          say("end\n");
          ending.exit(3);
        });
        ending.beforeExit("second", [] { say("exit\n"); });
        ending.exit(0);
      },
      ::testing::ExitedWithCode(3), "^end\n$");
}

TEST_F(ProcessExitTest, AStepThatNeverReturnsEndsTheProcessAfterTheBoundSayingWhich) {
  EXPECT_EXIT(
      {
        ProcessExit ending(200ms);
        ending.beforeEnd("giving back the keys", [] {
          for (;;) ::pause();
        });
        ending.exit(0);
      },
      ::testing::ExitedWithCode(ProcessExit::kUnfinishedStatus),
      "^plenumhost: the process did not end within 200 ms of the end asked for \\(still giving back the keys\\); "
      "it ends now without waiting any longer\n$");
}

// The handler only passes the signal on; the process ends through the
// orderly end, by the signal, and a second signal during it waits for it.
TEST_F(ProcessExitTest, TerminationSignalsEndTheProcessThroughTheOrderlyEnd) {
  for (int signal : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          static ProcessExit ending;
          ending.beforeEnd("first", [signal] {
            say("end\n");
            ::kill(::getpid(), signal == SIGTERM ? SIGINT : SIGTERM);
            say("again\n");
          });
          ending.beforeExit("second", [] { say("exit\n"); });
          std::signal(SIGINT, SIG_DFL);  // as a process started in the foreground has it
          if (!handleTerminationSignals([](int number) { ending.endBySignal(number); })) std::_Exit(99);
          ::kill(::getpid(), signal);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(signal), "^end\nagain\nexit\n$")
        << strsignal(signal);
  }
}

}  // namespace
}  // namespace plenum
