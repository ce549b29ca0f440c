// The recording call setup against the loopback provider server.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "plenum/core/call_spec.h"
#include "plenum/core/desktop_sdk_error.h"
#include "recorder_test_support.h"
#include "testing/provider_server.h"
#include "testing/temp_dir.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class CallSpecTest : public ::testing::Test {
 protected:
  CallSpecBuilder builder(json sdkConfig = json::object(), std::map<std::string, std::string> env = {}) {
    PlenumDesktopSdkConfig config;
    config.apiUrl = apiUrl_.empty() ? server_.baseUrl() : apiUrl_;
    config.config = std::move(sdkConfig);
    return CallSpecBuilder(config, {http_, &time_, context_,
                                    [env](const std::string& name) -> std::optional<std::string> {
                                      auto it = env.find(name);
                                      if (it == env.end()) return std::nullopt;
                                      return it->second;
                                    },
                                    [this] { return base::OsResult<std::filesystem::path>(folder_.path()); }});
  }
  bool waitLogged(const std::string& text) {
    return waitUntil([&] { return log_.mentions(text); });
  }
  template <typename Predicate>
  static bool waitUntil(Predicate done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Runs callSpec on a thread of its own; the test drives virtual time.
  std::future<json> start(const CallSpecBuilder& b, std::string token = "upload-token-1") {
    return std::async(std::launch::async, [&b, token] {
      return b.callSpec("window-1", token, {}, "zoom");
    });
  }

  qmtest::ProviderServer server_;
  qmtest::TempDir folder_;
  std::string apiUrl_;
  base::ManualScheduler time_;
  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr, time_);
  std::shared_ptr<base::HttpClient> http_ = std::make_shared<base::HttpClient>();
};

TEST_F(CallSpecTest, BuildsArtifactsAndFilteredEndpointsFromTheFetchedConfiguration) {
  server_.setRecordingConfig({
      {"recording_id", "rec-9"},
      {"transcriber_credentials", {{"api_key", "cred-SECRET"}}},
      {"audio_mixed_mp3", json::object()},
      {"retention", {{"days", 3}}},
      {"_dsdk_chat", "Recording with notes"},
      {"realtime_endpoints", json::array({{{"type", "websocket"},
                                          {"url", "wss://hooks.example.test/live?sig=abc"},
                                          {"events", {"participant_events.join", "audio_mixed_raw.data", "nope"}}}})},
  });
  const auto b = builder();
  const std::vector<RealtimeEndpoint> passed = {CallbackEndpoint{{"transcript.data", "video_separate_png.data"}, std::nullopt}};
  const json spec = b.callSpec("window-1", "upload-token-1", passed, "zoom");

  const auto requests = server_.requests(qmtest::ProviderServer::kRecordingConfigPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "upload-token-1");
  EXPECT_EQ(spec["kestrel_kind"], "desktopsdk");
  EXPECT_EQ(spec["platform"], "zoom");
  EXPECT_EQ(spec["desktop_window_id"], "window-1");
  EXPECT_EQ(spec["recording_path"], folder_.path().string());
  EXPECT_EQ(spec["_dsdk_chat"], "Recording with notes");
  const json& recording = spec["recording_config"];
  EXPECT_EQ(recording["id"], "rec-9");
  EXPECT_EQ(recording["retention"], json({{"days", 3}}));
  EXPECT_EQ(recording["artifacts"]["audio_mixed_mp3"],
            json({{"id", kZeroId}, {"file_path", nullptr}, {"dsdk_stream_to_s3", true}}));
  EXPECT_EQ(recording["artifacts"]["transcript"]["provider"], json({{"api_key", "cred-SECRET"}}));
  for (const char* artifact : {"participant_events", "video_separate_png", "audio_mixed_raw"}) {
    EXPECT_EQ(recording["artifacts"][artifact], json({{"id", kZeroId}})) << artifact;
  }
  EXPECT_FALSE(recording["artifacts"].contains("video_mixed_mp4"));
  EXPECT_EQ(recording["realtime_endpoints"],
            json::array({{{"id", kZeroId}, {"type", "callback"}, {"events", {"transcript.data", "video_separate_png.data"}}},
                         {{"id", kZeroId},
                          {"type", "websocket"},
                          {"url", "wss://hooks.example.test/live?sig=abc"},
                          {"events", {"participant_events.join", "audio_mixed_raw.data"}}}}));
  EXPECT_EQ(CallSpecBuilder::getChatMessage(spec), "Recording with notes");
  // A separate-frames endpoint promises video, wherever it was asked for.
  EXPECT_TRUE(b.doesCallSpecUseVideo(spec));

  const std::string logText = log_.text();
  EXPECT_NE(logText.find("LIFECYCLE: START RECORDING | recording_id=rec-9 upload_token=<redacted> window_id=window-1"),
            std::string::npos);
  for (const char* secret : {"upload-token-1", "cred-SECRET", "hooks.example.test"}) {
    EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
  }
}

TEST_F(CallSpecTest, AnEmptyConfigurationGivesNoArtifactsAndTheZeroId) {
  const json spec = builder().callSpec("w", "upload-token-1", {}, "teams");
  EXPECT_EQ(spec["recording_config"]["artifacts"], json::object());
  EXPECT_EQ(spec["recording_config"]["realtime_endpoints"], json::array());
  EXPECT_EQ(spec["recording_config"]["id"], kZeroId);
  EXPECT_EQ(spec["recording_config"]["video_mixed_layout"], "gallery_view_v2");
  EXPECT_FALSE(builder().doesCallSpecUseVideo(spec));
}

TEST_F(CallSpecTest, ARejectedTokenIsTriedThreeTimesThreeSecondsApart) {
  const auto b = builder();
  auto result = start(b, "wrong-token");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(waitLogged("Attempt " + std::to_string(attempt) + " to fetch recording config failed: invalid upload token. Retrying..."));
    EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(attempt));
    time_.advance(2900ms);
    EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(attempt));
    time_.advance(100ms);
  }
  try {
    result.get();
    FAIL() << "no error";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "invalid upload token");
  }
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_TRUE(waitLogged("Failed to fetch recording config after 3 attempts: invalid upload token. Giving up."));
  EXPECT_TRUE(waitLogged("Failed to fetch call spec: HTTP status code 401"));
}

TEST_F(CallSpecTest, AServerThatNeverAnswersTimesOutAfterTenSecondsPerAttempt) {
  for (int i = 0; i < 3; ++i) server_.stallNext(qmtest::ProviderServer::kRecordingConfigPath);
  const auto b = builder();
  auto result = start(b);
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(server_.server().waitForRequests(attempt));
    // The attempt's time-out is armed just after the request leaves: wait for it before moving time.
    ASSERT_TRUE(waitUntil([this] { return time_.pendingCount() > 0; }));
    time_.advance(10s);
    if (attempt < 3) {
      ASSERT_TRUE(waitLogged("Attempt " + std::to_string(attempt) + " to fetch"));
      time_.advance(3s);
    }
  }
  try {
    result.get();
    FAIL() << "no error";
  } catch (const DesktopSdkError& error) {
    EXPECT_STREQ(error.what(), "timed out while retrieving recording configuration from the Plenum API");
  }
  server_.releaseStalls();
}

TEST_F(CallSpecTest, UnsafeInputsAreRefusedBeforeAnythingIsSent) {
  for (const std::string windowId : {"../escape", "a/b", "x..y"}) {
    EXPECT_THROW(builder().callSpec(windowId, "upload-token-1", {}, "zoom"), DesktopSdkError) << windowId;
  }
  apiUrl_ = "http://api.example.test";
  EXPECT_THROW(builder().callSpec("w", "upload-token-1", {}, "zoom"), DesktopSdkError);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(log_.text().find("upload-token-1"), std::string::npos);
}

TEST_F(CallSpecTest, TheRecordingFolderStaysInsideThePrivateFolder) {
  std::filesystem::create_directory(folder_ / "inner");
  EXPECT_EQ(builder({{"recording_path", (folder_ / "inner").string()}}).callSpec("w", "upload-token-1", {}, "z")["recording_path"],
            (folder_ / "inner").string());
  for (const std::string& outside : std::vector<std::string>{"/tmp", (folder_ / "inner" / ".." / "..").string(), "relative"}) {
    EXPECT_EQ(builder({{"recording_path", outside}}).callSpec("w", "upload-token-1", {}, "z")["recording_path"],
              folder_.path().string())
        << outside;
  }
}

TEST_F(CallSpecTest, SmokeTestFormatsNeedNoRequest) {
  const json spec = builder(json::object(), {{"PLENUM_SMOKETEST_OUTPUT_FORMAT", "mp3"}, {"PLENUM_SMOKETEST", "1"}})
                        .callSpec("w", "upload-token-1", {}, "zoom");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(spec["recording_config"]["artifacts"],
            json({{"audio_mixed_mp3",
                   {{"id", kZeroId}, {"file_path", (folder_ / "macos-desktop-w.mp3").string()}, {"dsdk_stream_to_s3", false}}}}));
}

TEST(CallSpecInspectors, VideoHighResolutionAndChatMessage) {
  EXPECT_TRUE(CallSpecBuilder::doesCallSpecIndicateHighResVideo({{"video_mixed_mp4", {{"high_resolution_output", true}}}}));
  for (const json& spec : {json::object(), json({{"video_mixed_mp4", {{"high_resolution_output", "yes"}}}}),
                           json({{"video_mixed_mp4", true}})}) {
    EXPECT_FALSE(CallSpecBuilder::doesCallSpecIndicateHighResVideo(spec)) << spec;
  }
  const std::vector<std::pair<json, std::optional<std::string>>> chats = {
      {{{"_dsdk_chat", "a"}, {"_chat_compliance_message", "b"}}, "a"},
      {{{"_dsdk_chat", nullptr}, {"_chat_compliance_message", "b"}}, "b"},
      {{{"_dsdk_chat", 5}, {"_chat_compliance_message", "b"}}, std::nullopt},
      {json::object(), std::nullopt}};
  for (const auto& [spec, expected] : chats) EXPECT_EQ(CallSpecBuilder::getChatMessage(spec), expected) << spec;
  EXPECT_TRUE(isSecureOrLoopbackAddress("http://127.0.0.1:8080/x"));
  EXPECT_TRUE(isSecureOrLoopbackAddress("https://api.example.test"));
  EXPECT_FALSE(isSecureOrLoopbackAddress("http://api.example.test"));
  EXPECT_FALSE(isSecureOrLoopbackAddress("http://localhost.evil.test"));
  EXPECT_FALSE(isSecureOrLoopbackAddress("file:///etc/passwd"));
}

}  // namespace
}  // namespace plenum
