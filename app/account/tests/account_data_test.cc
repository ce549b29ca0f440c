// Account data, usage counter, sign-out and the authenticated web address,
// against the loopback product server.

#include <gtest/gtest.h>

#include "account_fixture.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

class AccountDataTest : public AccountTest {
 protected:
  void fetchUser(AppState& state) {
    bool done = false;
    state.fetchUserData([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    scheduler.runUntilIdle();
  }
};

TEST_F(AccountDataTest, LaunchWithAStoredSignInLoadsUsageThenTheAccount) {
  storeSignIn(scheduler.now() + 1h);
  server.addAccount({"user-1", "ada.lovelace@example.com", 77});
  auto state = makeState();
  ASSERT_TRUE(runUntil([&] { return state->user() && state->user()->email == "ada.lovelace@example.com"; }));
  EXPECT_EQ(state->lifetimeWordsUsed(), 77);
  EXPECT_EQ(settings->intValue(keys::kLifetimeWordsUsed), 77);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/posts/desktop/usage");
  EXPECT_EQ(requests[1].path, "/users/me");
  EXPECT_EQ(client->events.back().kind, "identify");
}

TEST_F(AccountDataTest, UserFetchOutcomesByStatus) {
  struct Case {
    const char* name;
    std::function<void()> script;
    const char* line;
    bool signedOut;  // the light sign-out of a refused token
  };
  const std::vector<Case> cases{
      {"401", [this] { server.revokeAccessToken(tokens.accessToken); },
       "🔒 fetchUserData: token invalid (401), signing out", true},
      {"400", [this] { server.failNext("/users/me", 400); }, "🔒 fetchUserData: token invalid (400), signing out",
       true},
      {"403", [this] { server.failNext("/users/me", 403); }, "🔒 fetchUserData: token invalid (403), signing out",
       true},
      {"402", [this] { server.failNext("/users/me", 402); }, "⚠️ fetchUserData: unexpected status 402", false},
      {"500", [this] { server.failNext("/users/me", 500); }, "⚠️ fetchUserData: unexpected status 500", false},
      {"200 without email", [this] { server.failNext("/users/me", 200, R"({"id":"user-1"})"); },
       R"(⚠️ fetchUserData: decode failed (the reply has no string "id" and "email") — raw: {"id":"user-1"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetSession();
    auto state = makeSignedInState(scheduler.now() + 1h);
    state->setLifetimeWordsUsed(9);
    client->events.clear();
    c.script();
    fetchUser(*state);
    EXPECT_TRUE(printed(c.line)) << output();
    EXPECT_EQ(state->accessToken().has_value(), !c.signedOut);
    EXPECT_EQ(state->user().has_value(), !c.signedOut);
    EXPECT_EQ(desktop.setting(keys::kUserData).has_value(), !c.signedOut);
    // Counter, refresh token and expiry stay; no "Logout".
    EXPECT_EQ(state->lifetimeWordsUsed(), 9);
    EXPECT_EQ(state->qmRefreshToken(), tokens.refreshToken);
    EXPECT_TRUE(state->qmAccessTokenExpiresAt());
    // (The open settings window may turn into the sign-in view.)
    const auto captured = client->captured();
    EXPECT_EQ(std::count(captured.begin(), captured.end(), "Logout"), 0);
    EXPECT_EQ(captured.size(), c.signedOut ? 1u : 0u);
  }
}

TEST_F(AccountDataTest, AFailedRefreshBeforeTheFetchEndsTheSession) {
  auto state = makeSignedInState(scheduler.now() - 1s);
  server.revokeRefreshToken(tokens.refreshToken);
  fetchUser(*state);
  EXPECT_EQ(server.requests("/users/me").size(), 0u);
  EXPECT_EQ(desktop.alertsShown().size(), 1u);
  EXPECT_FALSE(state->accessToken());
  EXPECT_FALSE(state->qmRefreshToken());
}

TEST_F(AccountDataTest, ATokenRefusedAfterItWasReplacedDoesNotSignOut) {
  auto state = makeSignedInState(scheduler.now() + 1h);
  server.adjustNext("/users/me", [](const qmtest::ReceivedRequest&, qmtest::ServerResponse& response) {
    response.status = 401;
    response.stallBeforeHead = std::chrono::hours(1);
  });
  bool done = false;
  state->fetchUserData([&] { done = true; });
  ASSERT_TRUE(runUntil([&] { return server.requests("/users/me").size() == 1; }));
  state->setAccessToken(server.issueTokens().accessToken);  // a refresh landed meanwhile
  server.server().releaseStalls();
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_TRUE(printed("🔒 fetchUserData: token invalid (401), signing out"));
  EXPECT_TRUE(state->accessToken());
  EXPECT_TRUE(state->user());
}

TEST_F(AccountDataTest, UsageCountsOnlyWithStatus200AndRefreshAccountStopsOnFailure) {
  for (int status : {204, 201}) {
    SCOPED_TRACE(status);
    forgetSession();
    auto state = makeSignedInState(scheduler.now() + 1h);
    server.failNext("/posts/desktop/usage", status, R"({"lifetime_words_used":5})");
    bool done = false;
    state->refreshAccount([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(printed("Failed to refresh account data: status " + std::to_string(status)));
    EXPECT_EQ(server.requests("/users/me").size(), 0u);
    EXPECT_FALSE(state->lifetimeWordsUsed());
  }

  forgetSession();
  auto state = makeSignedInState(scheduler.now() + 1h);
  std::optional<base::Result<UsageStatsResponse>> usage;
  state->fetchUsageStats([&](base::Result<UsageStatsResponse> result) { usage = std::move(result); });
  ASSERT_TRUE(runUntil([&] { return usage && state->lifetimeWordsUsed(); }));
  EXPECT_EQ(usage->value().lifetimeWordsUsed, 1200);
  EXPECT_EQ(state->lifetimeWordsUsed(), 1200);
  EXPECT_EQ(server.requests("/posts/desktop/usage").back().header("Authorization"), "Bearer " + tokens.accessToken);

  state->setAccessToken(std::nullopt);
  usage.reset();
  state->fetchUsageStats([&](base::Result<UsageStatsResponse> result) { usage = std::move(result); });
  ASSERT_TRUE(runUntil([&] { return usage.has_value(); }));
  EXPECT_FALSE(usage->ok());
}

TEST_F(AccountDataTest, SignOutForgetsTheWholeSession) {
  auto state = makeSignedInState(scheduler.now() + 1h);
  state->setLifetimeWordsUsed(12);
  state->setHasCompletedLoginBefore(true);
  client->events.clear();
  state->signOut();
  EXPECT_FALSE(state->accessToken());
  EXPECT_FALSE(state->user());
  EXPECT_FALSE(state->lifetimeWordsUsed());
  EXPECT_FALSE(desktop.secret(keys::kAccessTokenSecret));
  EXPECT_FALSE(desktop.secret(keys::kRefreshTokenSecret));
  EXPECT_FALSE(desktop.setting(keys::kAccessTokenExpiresAt));
  EXPECT_FALSE(desktop.setting(keys::kUserData));
  EXPECT_FALSE(desktop.setting(keys::kLifetimeWordsUsed));
  EXPECT_TRUE(state->hasCompletedLoginBefore());
  // The open settings window turns into the sign-in view, which counts as
  // a viewing of it.
  ASSERT_EQ(client->events.size(), 3u);
  EXPECT_EQ(client->events[0].name, "Login Screen Viewed");
  EXPECT_EQ(client->events[1].name, "Logout");
  EXPECT_EQ(client->events[2].kind, "reset");
  // Nothing signs the user back in.
  EXPECT_EQ(refresh(*state, false), false);
  EXPECT_EQ(server.requests("/oauth/token").size(), 0u);
}

TEST_F(AccountDataTest, AuthenticatedWebUrlCarriesTheTokenOnlyToTheWebSite) {
  auto state = makeSignedInState(scheduler.now() + 1h);
  const std::string page = std::string(kWebBase) + "/app/quill/p1";
  auto url = state->authenticatedWebURL(page);
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with(page + "?accessToken=access-"));
  EXPECT_NE(url->find("-x%2Fy%2Bz"), std::string::npos);  // the server's tokens hold "/" and "+"
  EXPECT_EQ(state->authenticatedWebURL(server.server().url("/p")), server.server().url("/p"));
  state->signOut();
  EXPECT_EQ(state->authenticatedWebURL(page), page);
}

}  // namespace
}  // namespace quill::test
