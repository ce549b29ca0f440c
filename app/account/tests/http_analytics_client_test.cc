#include "quill/account/http_analytics_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "testing/loopback_server.h"

namespace quill {
namespace {

class HttpAnalyticsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.post("/batch", [this](const qmtest::ReceivedRequest&, qmtest::ServerResponse& response) {
      response.status = status.load();
    });
    client.setUp("qma_token", server.baseUrl() + "/");
    client.registerSuperProperties({{"platform", std::string("linux")}});
  }

  // Waits (in real time, for the loopback round trip) until the completion ran.
  void deliver(std::size_t requests) {
    ASSERT_TRUE(scheduler.runUntil([&] { return server.requests().size() >= requests && !client.sending(); }));
  }

  qmtest::LoopbackServer server;
  std::atomic<int> status{200};
  base::ManualScheduler scheduler;
  base::HttpClient http;
  std::vector<std::string> warnings;
  HttpAnalyticsClient client{http, scheduler, scheduler, [this](const std::string& line) { warnings.push_back(line); }};
};

TEST_F(HttpAnalyticsClientTest, SendsABatchAfterTheFlushDelay) {
  client.capture("App Launched", {});
  client.identify("ada@example.com", {{"user_id", std::string("42")}});
  client.captureSetOnce("First Dictation", {{"first_dictation_at", std::string("2026-01-01T00:00:00Z")}});
  scheduler.advance(HttpAnalyticsClient::kFlushDelay - std::chrono::seconds(1));
  EXPECT_TRUE(server.requests().empty());
  scheduler.advance(std::chrono::seconds(1));
  deliver(1);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["token"], "qma_token");
  ASSERT_EQ(body["events"].size(), 3u);
  const auto& launched = body["events"][0];
  EXPECT_EQ(launched["type"], "capture");
  EXPECT_EQ(launched["event"], "App Launched");
  EXPECT_EQ(launched["properties"], (nlohmann::json{{"platform", "linux"}}));
  EXPECT_EQ(launched["timestamp"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(body["events"][1]["anonymousId"], launched["distinctId"]);
  EXPECT_EQ(body["events"][2]["distinctId"], "ada@example.com");
  EXPECT_EQ(body["events"][2]["setOnce"]["first_dictation_at"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(HttpAnalyticsClientTest, AFailedBatchIsKeptAndSentAgain) {
  status = 503;
  client.capture("Recording Started", {});
  scheduler.advance(HttpAnalyticsClient::kFlushDelay);
  deliver(1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "⚠️ Analytics delivery failed: status 503");

  status = 200;
  client.capture("Recording Stopped", {{"Duration Seconds", 1.5}});
  scheduler.advance(HttpAnalyticsClient::kFlushDelay);
  deliver(2);
  auto body = nlohmann::json::parse(server.requests().at(1).body);
  ASSERT_EQ(body["events"].size(), 2u);
  EXPECT_EQ(body["events"][0]["event"], "Recording Started");
  EXPECT_EQ(body["events"][1]["properties"]["Duration Seconds"], 1.5);
}

}  // namespace
}  // namespace quill
