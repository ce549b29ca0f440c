#include "quill/core/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QSignalSpy>
#include <cstring>
#include <fstream>
#include <future>

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using Outcome = InstanceChannel::HandOver::Outcome;

// Runs the event loop until `count` signals arrived (bounded real time).
bool waitFor(QSignalSpy& spy, int count = 1) {
  QDeadlineTimer deadline(5000);
  while (spy.count() < count && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return spy.count() >= count;
}

// Runs `work` on another thread while this one serves the socket.
template <class Work>
auto served(Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  QDeadlineTimer deadline(10000);
  while (result.wait_for(0s) != std::future_status::ready && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return result.get();
}

sockaddr_un addressOf(const std::filesystem::path& socket) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::strncpy(where.sun_path, socket.c_str(), sizeof where.sun_path - 1);
  return where;
}

// A peer that writes `bytes` as they are and reads the whole answer.
std::string rawExchange(const std::filesystem::path& socket, const std::string& bytes) {
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un where = addressOf(socket);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) return "no connection";
  (void)base::writeAllWithoutSigpipe(fd.get(), bytes);
  std::string reply;
  char buffer[256];
  for (ssize_t got; (got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, got);
  return reply;
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  InstanceChannel::HandOver handOver(std::optional<std::string> address) {
    return served([&] { return InstanceChannel::handOver(socket, address); });
  }

  qmtest::TempDir dir;
  std::filesystem::path socket = dir.path() / InstanceChannel::kSocketName;
};

TEST_F(InstanceChannelTest, ASecondStartHandsOverItsAddressOrAReopen) {
  EXPECT_EQ(InstanceChannel::handOver(socket, std::string("quillmate://x")).outcome, Outcome::noInstance);

  InstanceChannel channel(socket);
  ASSERT_TRUE(channel.listen());
  QSignalSpy urls(&channel, &InstanceChannel::urlReceived);
  QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);

  EXPECT_EQ(handOver(std::string("quillmate://oauth-callback?code=1&state=2")).outcome, Outcome::accepted);
  ASSERT_TRUE(waitFor(urls));
  EXPECT_EQ(urls.at(0).at(0).toString(), QStringLiteral("quillmate://oauth-callback?code=1&state=2"));

  EXPECT_EQ(handOver(std::string("quillmate://a\nreopen")).outcome, Outcome::accepted);
  ASSERT_TRUE(waitFor(urls, 2));
  EXPECT_EQ(urls.at(1).at(0).toString(), QStringLiteral("quillmate://a reopen"));

  EXPECT_EQ(handOver(std::nullopt).outcome, Outcome::accepted);
  EXPECT_TRUE(waitFor(reopens));

  // A second instance cannot take the socket over.
  InstanceChannel second(socket);
  EXPECT_FALSE(second.listen());
}

TEST_F(InstanceChannelTest, AToggleRequestIsAnsweredWithTheApplicationsDecision) {
  EXPECT_EQ(InstanceChannel::toggleRecording(socket).outcome, Outcome::noInstance);
  InstanceChannel channel(socket);
  ASSERT_TRUE(channel.listen());
  QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
  // Not yet wired: refused, not silently dropped.
  auto early = served([&] { return InstanceChannel::toggleRecording(socket); });
  EXPECT_EQ(early.outcome, Outcome::refused);
  EXPECT_EQ(early.reason, "the application is not ready");

  int asked = 0;
  std::string refusal;
  // The sender is named: here this process, whose thread asks.
  channel.setToggleRecordingHandler([&](int sender) {
    EXPECT_EQ(sender, ::getpid());
    ++asked;
    return refusal;
  });
  EXPECT_EQ(served([&] { return InstanceChannel::toggleRecording(socket); }).outcome, Outcome::accepted);
  refusal = "a new shortcut is being recorded";
  auto refused = served([&] { return InstanceChannel::toggleRecording(socket); });
  EXPECT_EQ(refused.outcome, Outcome::refused);
  EXPECT_EQ(refused.reason, "a new shortcut is being recorded");
  EXPECT_EQ(asked, 2);
  // Only the exact request toggles.
  EXPECT_EQ(served([&] { return rawExchange(socket, "toggle-recording now\n"); }), "refused unknown message\n");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(reopens.count(), 0);

  // A cancel request (the desktop's Escape shortcut) goes to its own handler.
  EXPECT_EQ(served([&] { return InstanceChannel::cancelRecording(socket); }).reason, "the application is not ready");
  int cancels = 0;
  channel.setCancelRecordingHandler([&] {
    ++cancels;
    return std::string();
  });
  EXPECT_EQ(served([&] { return InstanceChannel::cancelRecording(socket); }).outcome, Outcome::accepted);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(asked, 2);
}

TEST_F(InstanceChannelTest, TheLongestAddressArrivesWholeAndALongerOneIsRefusedBeforeSending) {
  InstanceChannel channel(socket);
  ASSERT_TRUE(channel.listen());
  QSignalSpy urls(&channel, &InstanceChannel::urlReceived);
  QSignalSpy rejected(&channel, &InstanceChannel::peerRejected);

  // "open " + address + "\n" fills the limit exactly.
  const std::string longest = "quillmate://oauth-callback?code=" +
                              std::string(InstanceChannel::kMaxMessage - 6 - 32, 'c');
  EXPECT_EQ(handOver(longest).outcome, Outcome::accepted);
  ASSERT_TRUE(waitFor(urls));
  EXPECT_EQ(urls.at(0).at(0).toString().toStdString(), longest);

  const auto tooLong = handOver(longest + "c");
  EXPECT_EQ(tooLong.outcome, Outcome::refused);
  EXPECT_EQ(tooLong.reason, "the address is longer than 64 KiB");
  QCoreApplication::processEvents();
  EXPECT_EQ(urls.count(), 1);
  EXPECT_EQ(rejected.count(), 0);  // nothing of it was sent
}

TEST_F(InstanceChannelTest, AMalformedOrOverlongMessageIsRefusedWholeAndNothingActsOnIt) {
  InstanceChannel channel(socket);
  ASSERT_TRUE(channel.listen());
  QSignalSpy urls(&channel, &InstanceChannel::urlReceived);
  QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
  QSignalSpy rejected(&channel, &InstanceChannel::peerRejected);

  const std::string overlong = "open quillmate://oauth-callback?code=" + std::string(70 * 1024, 'c') + "\n";
  const struct {
    std::string bytes;
    std::string reply;
  } cases[] = {
      // Already buffered whole, line break and all: still refused, not cut.
      {overlong, "refused the message is too long\n"},
      {overlong.substr(0, InstanceChannel::kMaxMessage), "refused the message is too long\n"},
      {"open quillmate://x\xff\xfe\n", "refused the message is not valid UTF-8\n"},
      {std::string("open quillmate://x\0y\n", 21), "refused the message holds a control character\n"},
      {"open quillmate://x\ty\n", "refused the message holds a control character\n"},
      {"open \n", "refused unknown message\n"},
      {"reopen now\n", "refused unknown message\n"},
      {"shutdown\n", "refused unknown message\n"},
  };
  int refusals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    EXPECT_EQ(served([&] { return rawExchange(socket, c.bytes); }), c.reply);
    EXPECT_TRUE(waitFor(rejected, ++refusals));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(urls.count(), 0);
  EXPECT_EQ(reopens.count(), 0);
}

TEST_F(InstanceChannelTest, AHandOverThatIsNotAnsweredIsNotReportedAsDone) {
  {
    // Another user's peer is dropped without an answer.
    InstanceChannel channel(socket);
    channel.setExpectedPeerUid(::getuid() + 1);
    ASSERT_TRUE(channel.listen());
    QSignalSpy urls(&channel, &InstanceChannel::urlReceived);
    QSignalSpy rejected(&channel, &InstanceChannel::peerRejected);
    EXPECT_EQ(handOver(std::string("quillmate://refresh-account")).outcome, Outcome::unanswered);
    ASSERT_TRUE(waitFor(rejected));
    EXPECT_EQ(urls.count(), 0);
  }
  // An instance that takes the connection and never answers.
  std::filesystem::remove(socket);
  base::UniqueFd silent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un where = addressOf(socket);
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(silent.get(), 1), 0);
  const auto result = InstanceChannel::handOver(socket, std::nullopt, 50ms);
  EXPECT_EQ(result.outcome, Outcome::unanswered);
  EXPECT_EQ(result.reason, "the running instance did not answer");
}

TEST_F(InstanceChannelTest, ReplacesTheStaleSocketOfACrashedInstance) {
  {
    QLocalServer crashed;
    ASSERT_TRUE(crashed.listen(QString::fromStdString(socket.string())));
    crashed.close();
  }
  { std::ofstream(socket) << ""; }  // a leftover file where the socket was
  InstanceChannel channel(socket);
  EXPECT_TRUE(channel.listen());
}

}  // namespace
}  // namespace quill
