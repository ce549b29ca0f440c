#include "quill/account/analytics_service.h"

#include <gtest/gtest.h>

#include "../../core/tests/test_services.h"
#include "base/manual_scheduler.h"
#include "platform/sim/sim_platform.h"
#include "platform/settings_store.h"
#include "quill/account/user_response.h"

namespace quill {
namespace {

using test::RecordingAnalyticsClient;

TEST(AnalyticsService, DevelopmentSendsNothing) {
  auto sim = platform::sim::create();
  platform::SettingsStore& settings = *sim.platform.settings;
  EXPECT_EQ(AnalyticsService::projectToken(settings, /*development=*/true), "");
  EXPECT_EQ(AnalyticsService::projectToken(settings, false), AnalyticsService::kDefaultToken);
  EXPECT_EQ(AnalyticsService::kDefaultToken.size(), 48u);
  settings.set(AnalyticsService::kTokenKey, std::string("qma_other"));
  EXPECT_EQ(AnalyticsService::projectToken(settings, false), "qma_other");

  base::ManualScheduler clock;
  auto client = std::make_shared<RecordingAnalyticsClient>();
  AnalyticsService off(AnalyticsService::projectToken(settings, true), client, clock);
  EXPECT_FALSE(off.enabled());
  off.track("App Launched");
  off.identify(UserResponse{"1", "a@b.c"});
  off.reset();
  off.trackFirstDictation();
  EXPECT_TRUE(client->events.empty());
}

TEST(AnalyticsService, EventsCarryTheirExactNamesAndProperties) {
  base::ManualScheduler clock;
  auto client = std::make_shared<RecordingAnalyticsClient>();
  AnalyticsService analytics("token", client, clock);
  ASSERT_EQ(client->events.size(), 2u);
  EXPECT_EQ(client->events[0].name, "token https://eu.events.quillmate.app");
  EXPECT_EQ(client->events[1].properties.at("platform"), AnalyticsValue(std::string("linux")));
  client->events.clear();

  analytics.identify(UserResponse{"42", "ada@example.com"});
  analytics.trackDictationCompleted("hello world", 99);
  analytics.trackDictationCompleted("hello\nworld", 99);
  analytics.trackNetworkError(std::nullopt, std::nullopt);
  analytics.trackNetworkError(401, std::string("denied"));
  analytics.trackMeetingDetected(std::nullopt);
  analytics.trackLocalDictationCompleted("  two  words ", 1.9999, 12);

  using P = AnalyticsProperties;
  const auto& e = client->events;
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].name, "ada@example.com");
  EXPECT_EQ(e[0].properties, (P{{"email", std::string("ada@example.com")}, {"user_id", std::string("42")}}));
  EXPECT_EQ(e[1].properties, (P{{"Text Length", std::int64_t{11}}, {"Word Count", std::int64_t{2}},
                                {"Lifetime Words Used", std::int64_t{99}}}));
  EXPECT_EQ(e[2].properties.at("Word Count"), AnalyticsValue(std::int64_t{1}));
  EXPECT_TRUE(e[3].properties.empty());
  EXPECT_EQ(e[4].properties, (P{{"Status Code", std::int64_t{401}}, {"Error Description", std::string("denied")}}));
  EXPECT_EQ(e[5].properties, (P{{"Platform", std::string("unknown")}}));
  EXPECT_EQ(e[6].properties, (P{{"Mode", std::string("ultra")}, {"Local", true}, {"Text Length", std::int64_t{13}},
                                {"Word Count", std::int64_t{2}}, {"Audio Duration Ms", std::int64_t{1999}},
                                {"Processing Ms", std::int64_t{12}}}));
}

TEST(AnalyticsService, CountsWordsAtSpacesAndCharactersAsPerceived) {
  EXPECT_EQ(AnalyticsService::wordCount("   "), 0);
  EXPECT_EQ(AnalyticsService::wordCount("a  b"), 2);
  EXPECT_EQ(AnalyticsService::wordCount("a\tb"), 1);
  EXPECT_EQ(AnalyticsService::textLength("e\u0301t\u00e9"), 3);
  EXPECT_EQ(AnalyticsService::textLength("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1);
}

}  // namespace
}  // namespace quill
