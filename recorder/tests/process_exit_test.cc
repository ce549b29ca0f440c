// The process's ends, each in a child process of its own (death tests): the
// steps each end runs and in which order, what an end asked for meanwhile
// does, the watchdog's bounds (a step that never returns, a step of an
// orderly end that takes longer than the steps on the desktop may), and the
// termination signals that end the process through the orderly end. The
// steps write their names on standard error, which the death tests read.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "plenum/core/process_exit.h"
#include "plenum/core/termination_signals.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

void say(std::string_view text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

// The line an orderly end's step "second" leaves once it returned.
const std::string kSecondTook = "plenumhost: second took [0-9]+\\.[0-9] s\n";

// "end" before any end, "exit" before an orderly one.
void addSteps(ProcessExit& ending) {
  ending.beforeEnd("first", [] { say("end\n"); });
  ending.beforeExit("second", [] { say("exit\n"); }, 10s);
}

void neverReturn() {
  for (;;) ::pause();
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
      ::testing::ExitedWithCode(7), "^end\nexit\n" + kSecondTook + "$");
  EXPECT_EXIT(
      {
        ProcessExit ending;
        addSteps(ending);
        ending.endBySignal(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "^end\nexit\n" + kSecondTook + "$");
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
      ::testing::ExitedWithCode(0), "^end\nanswer\nexit\n" + kSecondTook + "$");
}

TEST_F(ProcessExitTest, AnEndAskedForWithinAStepEndsAtOnce) {
  EXPECT_EXIT(
      {
        ProcessExit ending;
        ending.beforeEnd("first", [&ending] {
          say("end\n");
          ending.exit(3);
        });
        ending.beforeExit("second", [] { say("exit\n"); }, 10s);
        ending.exit(0);
      },
      ::testing::ExitedWithCode(3), "^end\n$");
}

// Each part of the end has its own bound: a step on the desktop stuck ends
// the process after the end's bound, however long the orderly end's steps
// may take; a step of an orderly end stuck, after its own.
TEST_F(ProcessExitTest, AStepThatNeverReturnsEndsTheProcessAfterItsBoundSayingWhich) {
  struct Case {
    const char* name;
    std::function<void()> desktopStep;
    std::function<void()> finishingStep;
    std::chrono::milliseconds finishingBound;
    const char* line;
  };
  const Case cases[] = {
      {"stuck on the desktop", neverReturn, [] {}, 60s,
       "the process did not end within 200 ms of the end asked for \\(still giving back the keys\\)"},
      {"stuck finishing", [] {}, neverReturn, 300ms,
       "the process did not end within 300 ms of the step's start \\(still finishing the files\\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ProcessExit ending(200ms);
          ending.beforeEnd("giving back the keys", c.desktopStep);
          ending.beforeExit("finishing the files", c.finishingStep, c.finishingBound);
          ending.exit(0);
        },
        ::testing::ExitedWithCode(ProcessExit::kUnfinishedStatus),
        std::string("^plenumhost: ") + c.line + "; it ends now without waiting any longer\n$")
        << c.name;
  }
}

// A step of an orderly end that takes longer than the end's bound (a file
// that is slow to finish) is not cut short, and says how long it took.
TEST_F(ProcessExitTest, AStepOfAnOrderlyEndGetsItsOwnBound) {
  EXPECT_EXIT(
      {
        ProcessExit ending(200ms);
        ending.beforeEnd("giving back the keys", [] { say("end\n"); });
        ending.beforeExit(
            "finishing the files",
            [] {
              std::this_thread::sleep_for(1s);
              say("finished\n");
            },
            60s);
        ending.exit(5);
      },
      ::testing::ExitedWithCode(5),
      "^end\nfinished\nplenumhost: finishing the files took [1-9][0-9]*\\.[0-9] s\n$");
}

// A part's bound runs from the part's own start, whatever was left of the
// one before: once a step of an orderly end with a long bound is over (a
// slow file finished in a second of its hour), a stuck part after it ends
// the process at its own short bound. A referee ends the child with 99
// should the watchdog still wait for the long bound half a minute later.
TEST_F(ProcessExitTest, APartStuckAfterAQuickFinishingStepEndsAtItsOwnBound) {
  struct Case {
    const char* name;
    std::function<void(ProcessExit&)> stuckPart;
    const char* line;
  };
  const Case cases[] = {
      {"a later step of the orderly end",
       [](ProcessExit& ending) { ending.beforeExit("closing the log", neverReturn, 300ms); },
       "did not end within 300 ms of the step's start \\(still closing the log\\)"},
      {"what follows the steps (standard output flushed into a pipe nobody reads)",
       [](ProcessExit&) {
         int ends[2];
         if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) std::_Exit(98);
         static char buffer[4 << 20];
         std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
         const std::string more(2 << 20, 'x');  // far past what the pipe holds
         std::fwrite(more.data(), 1, more.size(), stdout);
       },
       "did not end within 300 ms of the end of its steps \\(still after its steps\\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          std::thread([] {
            std::this_thread::sleep_for(30s);
            say("the watchdog waited for the finishing step's bound\n");
            std::_Exit(99);
          }).detach();
          ProcessExit ending(300ms);
          ending.beforeExit(
              "finishing the files", [] { std::this_thread::sleep_for(1s); }, 1h);
          c.stuckPart(ending);
          ending.exit(0);
        },
        ::testing::ExitedWithCode(ProcessExit::kUnfinishedStatus),
        std::string("^plenumhost: finishing the files took [1-9][0-9]*\\.[0-9] s\nplenumhost: the process ") + c.line +
            "; it ends now without waiting any longer\n$")
        << c.name;
  }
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
          ending.beforeExit("second", [] { say("exit\n"); }, 10s);
          std::signal(SIGINT, SIG_DFL);  // as a process started in the foreground has it
          if (!handleTerminationSignals([](int number) { ending.endBySignal(number); })) std::_Exit(99);
          ::kill(::getpid(), signal);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(signal), "^end\nagain\nexit\n" + kSecondTook + "$")
        << strsignal(signal);
  }
}

}  // namespace
}  // namespace plenum
