// Token refresh, its single flight and session expiry, against the loopback
// product server, with virtual time for the expiry margin.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "quill/interface/settings_window_controller.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

class TokenRefreshTest : public AccountTest {
 protected:
  std::size_t tokenRequests() const { return server.requests("/oauth/token").size(); }
  std::size_t count(const std::string& line) const {
    std::size_t found = 0;
    for (auto at = output().find(line); at != std::string::npos; at = output().find(line, at + 1)) ++found;
    return found;
  }
};

TEST_F(TokenRefreshTest, OutcomesByStoredSessionAndServerAnswer) {
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> expiresIn;  // from now; nullopt: none stored
    bool accessToken;
    bool refreshToken;
    bool force;
    std::function<void()> script;  // server behaviour, once the tokens exist
    bool answer;
    std::size_t requests;
    const char* line;  // a console line the outcome prints
    bool renewed;      // new tokens stored
  };
  const std::vector<Case> cases{
      {"fresh: 301 s ahead", 301s, true, true, false, {}, true, 0, nullptr, false},
      {"due: exactly 300 s ahead", 300s, true, true, false, {}, true, 1, "🔑 Access token refreshed", true},
      {"no expiry known", std::nullopt, true, true, false, {}, true, 1, "🔑 Access token refreshed", true},
      {"forced while fresh", 3600s, true, true, true, {}, true, 1, "🔑 Access token refreshed", true},
      {"no refresh token, forced", 3600s, true, false, true, {}, false, 0, nullptr, false},
      {"no refresh token, expired, not forced", -10s, true, false, false, {}, true, 0, nullptr, false},
      {"neither token", std::nullopt, false, false, false, {}, false, 0, nullptr, false},
      {"only a refresh token, far expiry", 3600s, false, true, false, {}, true, 0, nullptr, false},
      {"refresh token revoked (400)", std::nullopt, true, true, false,
       [this] { server.revokeRefreshToken(tokens.refreshToken); }, false, 1,
       "🔒 Refresh token rejected (400) — session over", false},
      {"refused with 401", 60s, true, true, false,
       [this] { server.failNext("/oauth/token", 401, R"({"error":"invalid_client"})"); },
       false, 1, "🔒 Refresh token rejected (401) — session over", false},
      {"server error 500", 60s, true, true, false,
       [this] { server.failNext("/oauth/token", 500, "oops", "text/plain"); }, true, 1,
       "⚠️ Token refresh failed (network) — Server error (500). Please try again.", false},
      {"reply without user", 60s, true, true, false,
       [this] { server.failNext("/oauth/token", 200, R"({"access_token":"new"})"); }, true,
       1, "⚠️ Token refresh failed (network) — Unexpected response from server.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetSession();
    std::optional<base::SystemTime> expiry;
    if (c.expiresIn) expiry = scheduler.now() + *c.expiresIn;
    auto state = makeSignedInState(expiry, c.refreshToken);
    if (!c.accessToken) state->setAccessToken(std::nullopt);
    if (c.script) c.script();

    EXPECT_EQ(refresh(*state, c.force), c.answer);
    EXPECT_EQ(tokenRequests(), c.requests);
    if (c.line) {
      EXPECT_TRUE(printed(c.line)) << output();
    }
    if (c.renewed) {
      ASSERT_TRUE(state->accessToken());
      EXPECT_NE(state->accessToken(), tokens.accessToken);
      EXPECT_TRUE(server.isValidAccessToken(*state->accessToken()));
      EXPECT_NE(state->qmRefreshToken(), tokens.refreshToken);
      EXPECT_EQ(state->qmAccessTokenExpiresAt(), scheduler.now() + 1h);
      EXPECT_EQ(state->user(), (UserResponse{"user-1", "ada@example.com"}));
    } else {
      EXPECT_EQ(state->accessToken(), c.accessToken ? std::optional(tokens.accessToken) : std::nullopt);
      EXPECT_EQ(state->qmRefreshToken(), c.refreshToken ? std::optional(tokens.refreshToken) : std::nullopt);
    }
  }
}

TEST_F(TokenRefreshTest, TheRefreshGrantIsAJsonBodyWithoutAuthorization) {
  auto state = makeSignedInState(std::nullopt);
  ASSERT_EQ(refresh(*state, false), true);
  const auto request = server.requests("/oauth/token").at(0);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_FALSE(request.header("Authorization"));
  EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"grant_type", "refresh_token"},
                                                                 {"client_id", "lyrujexey_nufew_lym"},
                                                                 {"refresh_token", tokens.refreshToken}}));
  EXPECT_FALSE(printed(tokens.refreshToken));
  EXPECT_FALSE(printed(*state->accessToken()));
}

TEST_F(TokenRefreshTest, ATokenBecomesDueAsTimePassesTheMargin) {
  auto state = makeSignedInState(scheduler.now() + 301s);
  EXPECT_EQ(refresh(*state, false), true);
  EXPECT_EQ(tokenRequests(), 0u);
  scheduler.advance(1s);  // now exactly 300 s are left
  EXPECT_EQ(refresh(*state, false), true);
  EXPECT_EQ(tokenRequests(), 1u);
  EXPECT_EQ(state->qmAccessTokenExpiresAt(), scheduler.now() + 1h);
}

TEST_F(TokenRefreshTest, AReplyWithoutRefreshTokenOrExpiryKeepsTheTokenAndGivesAnHour) {
  server.setRotateRefreshTokens(false);
  server.setExpiresIn(std::nullopt);
  auto state = makeSignedInState(scheduler.now() - 1s);
  EXPECT_EQ(refresh(*state, false), true);
  EXPECT_EQ(state->qmRefreshToken(), tokens.refreshToken);
  EXPECT_EQ(state->qmAccessTokenExpiresAt(), scheduler.now() + 1h);
  EXPECT_NE(state->accessToken(), tokens.accessToken);
}

TEST_F(TokenRefreshTest, AnUnreachableServerKeepsTheSession) {
  qmtest::LoopbackServer gone;
  apiBase = gone.baseUrl();
  gone.stop();
  auto state = makeSignedInState(std::nullopt);
  EXPECT_EQ(refresh(*state, true), true);
  EXPECT_TRUE(printed("⚠️ Token refresh failed (network) — Network error. Please check your connection."));
  EXPECT_EQ(state->accessToken(), tokens.accessToken);
  EXPECT_EQ(state->qmRefreshToken(), tokens.refreshToken);
}

TEST_F(TokenRefreshTest, ConcurrentRefreshesShareOneRequest) {
  auto state = makeSignedInState(std::nullopt);
  std::vector<bool> answers;
  for (bool force : {false, false, true}) {
    state->refreshTokenIfNeeded(force, [&](bool usable) { answers.push_back(usable); });
  }
  ASSERT_TRUE(runUntil([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(tokenRequests(), 1u);
  EXPECT_EQ(count("🔑 Access token refreshed"), 1u);

  // Once the reply is in, the next forced refresh is a request of its own.
  EXPECT_EQ(refresh(*state, true), true);
  EXPECT_EQ(tokenRequests(), 2u);
}

TEST_F(TokenRefreshTest, ARefusedRefreshEndsTheSessionWithOneAlert) {
  auto state = makeSignedInState(std::nullopt);
  state->setLifetimeWordsUsed(5);
  state->setHasCompletedLoginBefore(true);
  server.revokeRefreshToken(tokens.refreshToken);
  client->events.clear();
  desktop.queueAlertAnswer(0);  // "Sign In"

  // Two callers find the session over at the same moment.
  int answered = 0;
  for (int i = 0; i < 2; ++i) {
    state->refreshTokenIfNeeded(false, [&](bool usable) {
      ++answered;
      if (!usable) state->handleSessionExpired();
    });
  }
  ASSERT_TRUE(runUntil([&] { return answered == 2 && !desktop.alertsShown().empty(); }));
  scheduler.runUntilIdle();
  EXPECT_EQ(tokenRequests(), 1u);

  const auto alerts = desktop.alertsShown();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].request, (platform::AlertRequest{"Session expired",
                                                       "Your Quillmate session has ended. Please sign in again to keep dictating.",
                                                       {"Sign In", "Later"},
                                                       platform::AlertStyle::warning}));
  EXPECT_FALSE(state->accessToken());
  EXPECT_FALSE(state->user());
  EXPECT_FALSE(state->lifetimeWordsUsed());
  EXPECT_FALSE(state->qmRefreshToken());
  EXPECT_FALSE(state->qmAccessTokenExpiresAt());
  EXPECT_FALSE(desktop.secret(keys::kAccessTokenSecret));
  EXPECT_FALSE(desktop.setting(keys::kUserData));
  EXPECT_TRUE(state->hasCompletedLoginBefore());
  // The open window turns into the sign-in view at the sign-out; "Sign In"
  // then opens a new one on it.
  EXPECT_EQ(client->captured(), (std::vector<std::string>{"Login Screen Viewed", "Logout", "Settings Viewed",
                                                          "Login Screen Viewed"}));
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);

  // A later expiry shows the alert again; "Later" opens nothing.
  desktop.queueAlertAnswer(1);
  client->events.clear();
  state->handleSessionExpired();
  scheduler.runUntilIdle();
  EXPECT_EQ(desktop.alertsShown().size(), 2u);
  EXPECT_EQ(client->captured(), std::vector<std::string>{"Logout"});
}

TEST_F(TokenRefreshTest, ASignOutDuringARefreshIsNotUndoneByItsReply) {
  auto state = makeSignedInState(std::nullopt);
  std::optional<bool> answer;
  state->refreshTokenIfNeeded(false, [&](bool usable) { answer = usable; });
  state->signOut();
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(tokenRequests(), 1u);
  EXPECT_FALSE(state->accessToken());
  EXPECT_FALSE(state->qmRefreshToken());
  EXPECT_FALSE(state->qmAccessTokenExpiresAt());
  EXPECT_TRUE(printed("⚠️ Dropped a token refresh of a session that has ended"));
}

}  // namespace
}  // namespace quill::test
