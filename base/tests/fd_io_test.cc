#include "base/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

TEST(UniqueFdTest, ClosesWhatItOwnsAndNothingElse) {
  int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    base::UniqueFd owner(first);
    base::UniqueFd moved(std::move(owner));
    EXPECT_EQ(owner.get(), -1);
    EXPECT_EQ(moved.get(), first);
    moved = base::UniqueFd(second);  // closes the first
    EXPECT_FALSE(isOpen(first));
    EXPECT_TRUE(isOpen(second));
    EXPECT_EQ(moved.release(), second);
  }
  EXPECT_TRUE(isOpen(second));
  ::close(second);
}

TEST(FdIoTest, MakePipeKeepsItsEndsHighAndCloseOnExec) {
  auto pipe = base::makePipe(20);
  ASSERT_TRUE(pipe.ok()) << pipe.error().message;
  for (const base::UniqueFd* end : {&pipe->read, &pipe->write}) {
    EXPECT_GE(end->get(), 20);
    EXPECT_EQ(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

TEST(FdIoTest, WriteAllWritesMoreThanOnePipeFull) {
  auto pipe = base::makePipe();
  ASSERT_TRUE(pipe.ok());
  const std::string data(1 << 20, 'q');
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    for (ssize_t n; (n = ::read(pipe->read.get(), buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(base::writeAll(pipe->write.get(), data).ok());
  pipe->write.reset();
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(FdIoTest, WriteWithoutSigpipeFailsWithEpipeAndLeavesNoSignal) {
  auto previous = std::signal(SIGPIPE, SIG_DFL);  // a raised SIGPIPE would end this test
  auto pipe = base::makePipe();
  ASSERT_TRUE(pipe.ok());
  pipe->read.reset();
  auto written = base::writeAllWithoutSigpipe(pipe->write.get(), "lost\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().errorNumber, EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  std::signal(SIGPIPE, previous);
}

}  // namespace
