#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "platform/settings_store.h"
#include "plenum/logging/global_attributes.h"
#include "plenum/logging/http_telemetry_transport.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/logging/telemetry_setup.h"
#include "recorder_test_support.h"
#include "testing/loopback_server.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

TEST(GlobalAttributes, SanitizeNamesAndLeaveOutAbsentValues) {
  EXPECT_EQ(sanitizeAttributeValue("Office Mac Mini"), "office_mac_mini");
  EXPECT_EQ(sanitizeAttributeValue("Doe, Jane"), "doe__jane");
  EXPECT_EQ(sanitizeAttributeValue(" Tab\tLine\n\u00a0ÜBER "), "_tab_line__über_");

  HostFacts facts;
  facts.fullUserName = "Jane Doe";
  facts.userName = "jane";
  facts.hostName = "Box,1";
  facts.pid = 4242;
  auto attributes = telemetryGlobalAttributes(facts, std::nullopt);
  EXPECT_EQ(attributes.count("client_uuid"), 0u);
  EXPECT_EQ(attributes.count("computer_name"), 0u);
  EXPECT_EQ(attributes.count("sdk_version"), 0u);
  EXPECT_EQ(attributes.count("exe_name"), 0u);
  EXPECT_EQ(attributes.at("full_user_name"), "jane_doe");
  EXPECT_EQ(attributes.at("host_name"), "box_1");
  EXPECT_EQ(attributes.at("pid"), "4242");
  EXPECT_EQ(attributes.at("git_hash").size(), 40u);

  facts.clientUuid = "0C8E2D1A-5B3F-4A7C-9E21-7F6D5C4B3A29";
  facts.computerName = "Office Mac Mini";
  facts.exeName = "";
  attributes = telemetryGlobalAttributes(facts, "2.0.28");
  EXPECT_EQ(attributes.at("client_uuid"), "0C8E2D1A-5B3F-4A7C-9E21-7F6D5C4B3A29");  // not sanitized
  EXPECT_EQ(attributes.at("computer_name"), "office_mac_mini");
  EXPECT_EQ(attributes.at("sdk_version"), "2.0.28");
  EXPECT_EQ(attributes.at("exe_name"), "");
}

TEST(HttpTelemetryTransport, SendsOnlyOverHttpsOrToLoopback) {
  for (const char* allowed : {"https://logs.example.test/v1", "http://127.0.0.1:8080/x", "http://localhost/x",
                              "http://[::1]:9/x"}) {
    EXPECT_TRUE(HttpTelemetryTransport::isAllowedAddress(allowed)) << allowed;
  }
  for (const char* refused : {"http://logs.example.test/v1", "http://127.0.0.1.evil.test/x",
                              "http://localhost.evil.test/", "ftp://x", "https://", "http://u@127.0.0.1/"}) {
    EXPECT_FALSE(HttpTelemetryTransport::isAllowedAddress(refused)) << refused;
  }
}

class TelemetrySetupTest : public ::testing::Test {
 protected:
  TelemetrySetup makeSetup(TelemetrySettings settings) {
    return TelemetrySetup(TelemetrySetup::Dependencies{
        context_, std::move(settings), queue_, &time_,
        std::make_shared<HttpTelemetryTransport>(http_, queue_),
        [] {
          HostFacts facts;
          facts.userName = "jane";
          facts.pid = 7;
          return facts;
        },
        [this](std::string_view line) { console_.emplace_back(line); }});
  }

  base::ManualScheduler time_;
  std::shared_ptr<base::Executor> queue_ = time_.makeQueue("TelemetryClientQueue");
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::shared_ptr<base::HttpClient> http_ = std::make_shared<base::HttpClient>();
  std::vector<std::string> console_;
};

TEST_F(TelemetrySetupTest, ConsoleLinesAndBatchesWithTokenTagsAndAttributes) {
  qmtest::LoopbackServer server;
  server.respond("POST", "/intake", 202, "");
  TelemetrySettings settings;
  settings.intakeUrl = server.url("/intake");
  auto setup = makeSetup(settings);
  context_->setSdkVersionTag("2.0.28");
  setup.initTelemetryLogger(std::nullopt);
  setup.initTelemetryLogger(std::string("second call changes nothing"));

  PlenumLogger logger(context_, "PlenumSdk", "PlenumDesktopSdk", "w1");
  logger.info("hello");
  logger.warn("careful");
  EXPECT_EQ(console_, (std::vector<std::string>{"[Desktop SDK] INFO hello\n", "[Desktop SDK] WARN careful\n"}));

  time_.advance(5s);  // the upload interval
  ASSERT_TRUE(server.waitForRequests(1));
  auto request = *server.lastRequest();
  EXPECT_EQ(request.header("X-Client-Token"), std::string(TelemetrySettings::kDefaultClientToken));
  auto batch = nlohmann::json::parse(request.body);
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["message"], "hello");
  EXPECT_EQ(batch[1]["level"], "warn");
  EXPECT_EQ(batch[0]["environment"], "unknown");
  EXPECT_EQ(batch[0]["service"], "desktop-sdk");
  EXPECT_EQ(batch[0]["tags"]["user_name"], "jane");
  EXPECT_EQ(batch[0]["tags"]["sdk_version"], "2.0.28");
  EXPECT_EQ(batch[0]["attributes"]["window_id"], "w1");
  EXPECT_EQ(batch[0]["timestamp"], 1767225600000);
}

TEST_F(TelemetrySetupTest, AFullBatchGoesAtOnceAndTheTokenComesFromTheSettings) {
  qmtest::LoopbackServer server;
  server.respond("POST", "/intake", 200, "");
  auto settingsStore = log_.sim.platform.settings;
  settingsStore->set("telemetry.clientToken", std::string("pub-from-settings"));
  settingsStore->set("telemetry.intakeUrl", server.url("/intake"));
  TelemetrySettings settings = telemetrySettingsFrom(settingsStore.get());
  settings.batchSize = 3;
  auto setup = makeSetup(settings);
  setup.initTelemetryLogger(std::string("staging"));

  PlenumLogger logger(context_, "PlenumSdk", "Test");
  for (int i = 0; i < 3; ++i) logger.debug("line " + std::to_string(i));
  time_.runUntilIdle();
  ASSERT_TRUE(server.waitForRequests(1));
  auto request = *server.lastRequest();
  EXPECT_EQ(request.header("X-Client-Token"), "pub-from-settings");
  auto batch = nlohmann::json::parse(request.body);
  EXPECT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]["environment"], "staging");
}

TEST(TelemetrySettings, DefaultsWithoutAStore) {
  auto settings = telemetrySettingsFrom(nullptr);
  EXPECT_EQ(settings.clientToken, "pubc8e2049bd61fa37e5b0d9c4127fe6a83");
  EXPECT_EQ(settings.intakeUrl, std::nullopt);
}

}  // namespace
}  // namespace plenum
