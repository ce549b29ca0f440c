#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/utils/log_redaction.h"

namespace plenum {
namespace {

using nlohmann::json;

TEST(PlenumDesktopSdkConfig, DefaultsForMissingOrMistypedMembers) {
  auto empty = PlenumDesktopSdkConfig::deserialize("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->apiUrl, PlenumDesktopSdkConfig::kDefaultApiUrl);
  EXPECT_EQ(empty->config, json::object());
  EXPECT_EQ(empty->acquirePermissionsOnStartup,
            (std::vector<std::string>{"microphone", "screen-capture", "accessibility"}));
  EXPECT_EQ(empty->sdkVersion, "unknown");

  auto mistyped = PlenumDesktopSdkConfig::deserialize(
      R"({"api_url": 5, "config": [], "acquirePermissionsOnStartup": ["microphone", 1], "sdkVersion": null})");
  ASSERT_TRUE(mistyped);
  EXPECT_EQ(*mistyped, *empty);

  auto withExtra = PlenumDesktopSdkConfig::deserialize(
      R"({"api_url": "https://api.example.test", "restartOnError": false, "sdkVersion": "2.0.28"})");
  auto without = PlenumDesktopSdkConfig::deserialize(R"({"api_url": "https://api.example.test", "sdkVersion": "2.0.28"})");
  ASSERT_TRUE(withExtra && without);
  EXPECT_EQ(*withExtra, *without);
  EXPECT_EQ(withExtra->acquirePermissionsOnStartup, empty->acquirePermissionsOnStartup);
}

// A missing "api_url", or one of another type, takes the default address; a
// text must be an absolute http or https address.
TEST(PlenumDesktopSdkConfig, TheApiAddressIsUsableOrRefused) {
  const struct {
    const char* text;
    std::optional<std::string> apiUrl;  // nullopt: refused
  } cases[] = {
      {R"({"api_url": null})", std::string(PlenumDesktopSdkConfig::kDefaultApiUrl)},
      {R"({"api_url": "https://api.example.test/v1/"})", "https://api.example.test/v1/"},
      {R"({"api_url": "http://127.0.0.1:8080"})", "http://127.0.0.1:8080"},
      {R"({"api_url": "http://[::1]:8080"})", "http://[::1]:8080"},
      {R"({"api_url": "http://[::1"})", std::nullopt},
      {R"({"api_url": ""})", std::nullopt},
      {R"({"api_url": "api.example.test"})", std::nullopt},
      {R"({"api_url": "https://"})", std::nullopt},
      {R"({"api_url": "ftp://api.example.test"})", std::nullopt},
      {R"({"api_url": "https://api.example.test/a b"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto config = PlenumDesktopSdkConfig::deserialize(c.text);
    if (c.apiUrl) {
      ASSERT_TRUE(config) << c.text;
      EXPECT_EQ(config->apiUrl, *c.apiUrl) << c.text;
    } else {
      ASSERT_FALSE(config) << c.text;
      EXPECT_EQ(config.error().message, "Invalid api_url: not an http or https address") << c.text;
    }
  }
}

TEST(PlenumDesktopSdkConfig, TypedConfigReadsAndRefusals) {
  auto config = PlenumDesktopSdkConfig::deserialize(
      R"({"config": {"edition": "test", "zoom_web_support": "true", "disable_chromium_ax": true}})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->configString("edition"), "test");
  EXPECT_EQ(config->configBool("zoom_web_support"), std::nullopt);  // a text "true" is no Bool
  EXPECT_EQ(config->configBool("disable_chromium_ax"), true);

  EXPECT_EQ(PlenumDesktopSdkConfig::deserialize("[1]").error().message, "Could not parse JSON");
  EXPECT_EQ(PlenumDesktopSdkConfig::deserialize("{nope").error().code, "json.parse");
}

TEST(RealtimeEndpoints, QualifyingObjectsInOrder) {
  auto endpoints = parseRealtimeEndpoints(json::parse(R"([
    {"type": "websocket", "events": ["transcript.data"]},
    {"type": "desktop_sdk_callback", "events": ["transcript.data"], "metadata": {"a": 1}},
    {"type": "webhook", "url": "https://hook.example.test", "events": ["a", "b"], "metadata": {"k": "v"}},
    {"type": "callback", "events": ["x", 2]},
    {"type": "carrier-pigeon", "events": []},
    {"events": ["no type"]},
    "not an object",
    {"type": "websocket", "url": "wss://ws.example.test", "events": []}
  ])"));
  ASSERT_EQ(endpoints.size(), 3u);
  EXPECT_EQ(std::get<CallbackEndpoint>(endpoints[0]), (CallbackEndpoint{{"transcript.data"}, std::nullopt}));
  EXPECT_EQ(std::get<WebhookEndpoint>(endpoints[1]),
            (WebhookEndpoint{"https://hook.example.test", {"a", "b"}, EndpointMetadata{{"k", "v"}}}));
  EXPECT_EQ(std::get<WebsocketEndpoint>(endpoints[2]).url, "wss://ws.example.test");
  EXPECT_TRUE(parseRealtimeEndpoints(json::object()).empty());
}

TEST(LogRedaction, SecretsInParamsNestedConfigsAndAddresses) {
  json params = {{"config", R"({"windowId":"w","uploadToken":"tok-1","realtimeEvents":[{"type":"websocket",
                  "url":"wss://user:pw@ws.example.test/live?token=abc&room=5","events":[]}]})"},
                 {"api_key", "k"},
                 {"nested", {{"Password", "p"}, {"plain", "https://api.example.test/v1?x=1"}}},
                 {"accessToken", nullptr}};
  const std::string shown = redactSecrets(params).dump();
  for (const char* secret : {"tok-1", "user:pw", "abc", "\"k\"", "\"p\""}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
  }
  for (const char* kept : {"room=5", "ws.example.test/live", "https://api.example.test/v1?x=1", "windowId"}) {
    EXPECT_NE(shown.find(kept), std::string::npos) << kept << " in " << shown;
  }
  EXPECT_TRUE(redactSecrets(params)["accessToken"].is_null());

  // The log line's text: what redaction gives, whether or not the value has
  // anything to redact (a value without is written straight from itself).
  const json plain = {{"log", std::string(5000, 'p')}, {"level", "debug"}, {"n", {1, 2.5, true, nullptr}},
                      {"text", " [not json"}};
  for (const json& value : {params, plain, json::object(), json(R"({"a":"x"})"), json{{"url", "x://u:p@h"}}}) {
    EXPECT_EQ(redactedJsonText(value), redactSecrets(value).dump()) << value.dump();
  }

  EXPECT_EQ(redactUrl("not a url ?token=1"), "not a url ?token=1");
  EXPECT_EQ(redactUrl("https://h.example.test/p?api_key=1#frag"), "https://h.example.test/p?api_key=<redacted>#frag");
  EXPECT_TRUE(isSecretKey("upload-token"));
  EXPECT_FALSE(isSecretKey("windowId"));
}

}  // namespace
}  // namespace plenum
