#include "quill/core/instance_channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QSignalSpy>
#include <fstream>

#include "testing/temp_dir.h"

namespace quill {
namespace {

// Runs the event loop until `count` signals arrived (bounded real time).
bool waitFor(QSignalSpy& spy, int count = 1) {
  QDeadlineTimer deadline(5000);
  while (spy.count() < count && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return spy.count() >= count;
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  qmtest::TempDir dir;
  std::filesystem::path socket = dir.path() / InstanceChannel::kSocketName;
};

TEST_F(InstanceChannelTest, ASecondStartHandsOverItsAddressOrAReopen) {
  EXPECT_FALSE(InstanceChannel::handOver(socket, std::string("quillmate://x")));  // nobody listens

  InstanceChannel channel(socket);
  ASSERT_TRUE(channel.listen());
  QSignalSpy urls(&channel, &InstanceChannel::urlReceived);
  QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);

  EXPECT_TRUE(InstanceChannel::handOver(socket, std::string("quillmate://oauth-callback?code=1&state=2")));
  ASSERT_TRUE(waitFor(urls));
  EXPECT_EQ(urls.at(0).at(0).toString(), QStringLiteral("quillmate://oauth-callback?code=1&state=2"));

  EXPECT_TRUE(InstanceChannel::handOver(socket, std::string("quillmate://a\nreopen")));
  ASSERT_TRUE(waitFor(urls, 2));
  EXPECT_EQ(urls.at(1).at(0).toString(), QStringLiteral("quillmate://a reopen"));

  EXPECT_TRUE(InstanceChannel::handOver(socket, std::nullopt));
  EXPECT_TRUE(waitFor(reopens));

  // A second instance cannot take the socket over.
  InstanceChannel second(socket);
  EXPECT_FALSE(second.listen());
}

TEST_F(InstanceChannelTest, RefusesPeersOfAnotherUser) {
  InstanceChannel channel(socket);
  channel.setExpectedPeerUid(::getuid() + 1);
  ASSERT_TRUE(channel.listen());
  QSignalSpy urls(&channel, &InstanceChannel::urlReceived);
  QSignalSpy rejected(&channel, &InstanceChannel::peerRejected);
  InstanceChannel::handOver(socket, std::string("quillmate://refresh-account"));
  ASSERT_TRUE(waitFor(rejected));
  EXPECT_EQ(urls.count(), 0);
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
