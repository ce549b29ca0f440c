// Events of the recorder reach the owner decoded, on the application's main
// thread (Qt's event loop), in the order they were written.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "base/serial_queue.h"
#include "plenum_test_support.h"
#include "quill/core/main_queue.h"
#include "quill/meetings/plenum_sdk.h"

namespace quill {
namespace {

using nlohmann::json;

bool spinUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(test::kRealTimeout.count());
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

TEST(PlenumSDKOnTheMainQueue, EventsArriveDecodedOnTheMainThreadInOrder) {
  const json window = {{"id", "w1"}, {"title", "Weekly"}, {"url", nullptr}, {"platform", "teams"}};
  const json events = json::array({
      {{"event", "meeting-detected"}, {"payload", {{"window", window}}}},
      {{"event", "meeting-detected"}, {"payload", json::object()}},  // no window: dropped
      {{"event", "permission-status"},
       {"payload", {{"permission", "microphone"}, {"granted", true}, {"status", "granted"}}}},
      {{"event", "realtime-event"},
       {"payload", {{"event", "transcript.data"}, {"data", {{"words", {{{"text", "hi"}}}}}}, {"window", window}}}},
      {{"event", "error"}, {"payload", {{"code", "bot_errored"}, {"message", "It broke"}, {"window", window}}}},
      {{"event", "upload-progress"}, {"payload", {{"progress", 40}, {"window", window}}}},
      {{"event", "permissions-granted"}},
      {{"reply", "success"}},
  });
  json script = json::parse(R"({"runs": [{"commands": {}}]})");
  script["runs"][0]["commands"]["init"] = events;
  test::FakePlenumHost host(script);
  MainQueue mainQueue;
  base::SerialQueue work("PlenumSDK.test");
  test::ConsoleCapture console;
  PlenumSDK::Dependencies dependencies;
  dependencies.mainQueue = &mainQueue;
  dependencies.workQueue = &work;
  dependencies.console = &console.console();
  dependencies.runtimeDir = host.runtimeDir();
  dependencies.executable = host.executable();
  dependencies.environment = host.environment();
  auto sdk = PlenumSDK::create("https://api.example.test", dependencies);
  ASSERT_TRUE(sdk);

  std::vector<PlenumEvent> received;
  bool allOnMainThread = true;
  sdk->setOnEvent([&](const PlenumEvent& event) {
    allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    received.push_back(event);
  });
  std::optional<PlenumStatus> started;
  bool startedOnMainThread = false;
  sdk->start([&](PlenumStatus status) {
    startedOnMainThread = mainQueue.isCurrent();
    started = status;
  });
  ASSERT_TRUE(spinUntil([&] { return started.has_value() && received.size() >= 6; }));
  EXPECT_TRUE(started->ok());
  EXPECT_TRUE(startedOnMainThread);
  EXPECT_TRUE(allOnMainThread);

  const PlenumWindow weekly{"w1", "Weekly", std::nullopt, "teams"};
  const std::vector<PlenumEvent> expected{
      {PlenumEvent::MeetingDetected{weekly}},
      {PlenumPermissionStatus{PlenumPermission::microphone, "granted", true}},
      {PlenumRealtimeEvent{weekly, "transcript.data", R"({"words":[{"text":"hi"}]})"}},
      {PlenumErrorEvent{"bot_errored", "It broke", weekly}},
      {PlenumEvent::Other{"upload-progress", json({{"progress", 40}, {"window", window}}).dump()}},
      {PlenumEvent::PermissionsGranted{}},
  };
  EXPECT_EQ(received, expected);
  EXPECT_EQ(weekly.platformDisplayName(), "Microsoft Teams");

  bool stopped = false;
  sdk->stop([&] { stopped = true; });
  ASSERT_TRUE(spinUntil([&] { return stopped; }));
  sdk->shutdown();
  work.shutdown();
}

}  // namespace
}  // namespace quill
