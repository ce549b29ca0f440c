// Browser sign-in through AppState against the loopback product server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "quill/account/pkce.h"
#include "quill/interface/settings_window_controller.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

class SignInTest : public AccountTest {
 protected:
  // Starts a sign-in and returns the address the browser was sent to.
  std::string startSignIn(AppState& state) {
    const auto before = desktop.openedURLs().size();
    state.signIn();
    auto opened = desktop.openedURLs();
    EXPECT_EQ(opened.size(), before + 1);
    return opened.empty() ? std::string() : opened.back();
  }

  std::vector<RecordedEvent> captures(const std::string& name) const {
    std::vector<RecordedEvent> found;
    for (const auto& event : client->events) {
      if (event.kind == "capture" && event.name == name) found.push_back(event);
    }
    return found;
  }
};

TEST_F(SignInTest, SignInOpensTheLoginPageAndItsCallbackSignsTheUserIn) {
  auto state = makeState();
  client->events.clear();
  const std::string page = startSignIn(*state);
  ASSERT_TRUE(state->oauthState() && state->oauthCodeVerifier());
  const std::string state1 = *state->oauthState();
  const std::string verifier = *state->oauthCodeVerifier();
  EXPECT_EQ(page, std::string(kWebBase) +
                      "/login?from=macosapp&client_id=lyrujexey_nufew_lym&redirect_uri=quillmate://oauth-callback"
                      "&response_type=code&scope=user:read&state=" + state1 +
                      "&code_challenge=" + makeCodeChallenge(verifier) + "&code_challenge_method=S256");
  EXPECT_EQ(client->captured(), std::vector<std::string>{"Sign In Clicked"});

  // The web site sends the browser back with a code; the state consumes it at once.
  const std::string callback = server.approve(page);
  state->handleURL(callback);
  EXPECT_FALSE(state->oauthState());
  EXPECT_FALSE(state->oauthCodeVerifier());
  ASSERT_TRUE(runUntil([&] { return state->user() && state->lifetimeWordsUsed(); }));

  // The exchange: a JSON body with the code and the verifier, no bearer token.
  auto exchange = server.requests("/oauth/token");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(exchange[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(exchange[0].header("Authorization"));
  const auto body = nlohmann::json::parse(exchange[0].body);
  EXPECT_EQ(body, (nlohmann::json{{"grant_type", "authorization_code"},
                                  {"client_id", "lyrujexey_nufew_lym"},
                                  {"code", firstQueryValue(callback, "code").value()},
                                  {"code_verifier", verifier},
                                  {"redirect_uri", "quillmate://oauth-callback"}}));

  // Tokens in the secret store, the user stored, the expiry one hour ahead.
  ASSERT_TRUE(state->accessToken());
  EXPECT_TRUE(server.isValidAccessToken(*state->accessToken()));
  EXPECT_EQ(desktop.secret(keys::kAccessTokenSecret), state->accessToken());
  ASSERT_TRUE(desktop.secret(keys::kRefreshTokenSecret));
  EXPECT_EQ(state->qmAccessTokenExpiresAt(), scheduler.now() + 1h);
  EXPECT_EQ(state->user(), (UserResponse{"user-1", "ada@example.com"}));
  const auto stored = settings->dataValue(keys::kUserData).value_or(platform::Bytes{});
  EXPECT_EQ(UserResponse::fromJson(std::string(stored.begin(), stored.end())), state->user());
  EXPECT_EQ(state->lifetimeWordsUsed(), 1200);
  EXPECT_TRUE(state->hasCompletedLoginBefore());
  ASSERT_EQ(captures("Login Success").size(), 1u);
  EXPECT_EQ(captures("Login Success")[0].properties.at("Is First Login On Device"), AnalyticsValue(true));
  ASSERT_NE(settingsWindow(*state), nullptr);
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);

  // No secret reached the console.
  EXPECT_TRUE(printed("✅ OAuth success, signing in user: ada@example.com"));
  for (const std::string& secret : {state1, verifier, makeCodeChallenge(verifier),
                                    firstQueryValue(callback, "code").value(), *state->accessToken(),
                                    *desktop.secret(keys::kRefreshTokenSecret)}) {
    EXPECT_FALSE(printed(secret)) << secret;
  }
}

TEST_F(SignInTest, ACallbackIsUsedOnceAndOnlyTheFirstSignInOnTheMachineIsFirst) {
  auto state = makeState();
  const std::string callback = server.approve(startSignIn(*state));
  state->handleURL(callback);
  ASSERT_TRUE(runUntil([&] { return state->user().has_value(); }));

  state->handleURL(callback);  // delivered again
  scheduler.runUntilIdle();
  EXPECT_TRUE(printed("❌ OAuth failed [OAuthError]: Security check failed. Please start the sign-in again."));
  EXPECT_EQ(server.requests("/oauth/token").size(), 1u);

  state->signOut();
  state->handleURL(server.approve(startSignIn(*state)));
  ASSERT_TRUE(runUntil([&] { return state->user().has_value(); }));
  auto successes = captures("Login Success");
  ASSERT_EQ(successes.size(), 2u);
  EXPECT_EQ(successes[1].properties.at("Is First Login On Device"), AnalyticsValue(false));
}

TEST_F(SignInTest, ANewerRequestStartedDuringTheExchangeStaysPending) {
  auto state = makeState();
  state->handleURL(server.approve(startSignIn(*state)));
  startSignIn(*state);
  const auto newer = state->oauthState();
  ASSERT_TRUE(runUntil([&] { return state->user().has_value(); }));
  EXPECT_EQ(state->oauthState(), newer);
  EXPECT_TRUE(state->oauthCodeVerifier());
}

TEST_F(SignInTest, FailuresAreReportedAndChangeNothingElse) {
  struct Case {
    const char* name;
    // Builds the callback (after the sign-in started) and scripts the server.
    std::function<std::string(const std::string& page, const std::string& stale)> callback;
    const char* message;
  };
  const std::vector<Case> cases{
      {"callback of an older request",
       [](const std::string&, const std::string& stale) { return stale; },
       "Security check failed. Please start the sign-in again."},
      {"no state", [](const std::string&, const std::string&) { return "quillmate://oauth-callback?code=C"; },
       "The sign-in link was invalid. Please try again."},
      {"error instead of a code",
       [this](const std::string& page, const std::string&) {
         return "quillmate://oauth-callback?error=access_denied&state=" + firstQueryValue(page, "state").value();
       },
       "The sign-in link was invalid. Please try again."},
      {"code refused",
       [this](const std::string& page, const std::string&) {
         server.failNext("/oauth/token", 400, R"({"error":"invalid_grant"})");
         return server.approve(page);
       },
       "Server error (400). Please try again."},
      {"reply without user",
       [this](const std::string& page, const std::string&) {
         server.failNext("/oauth/token", 200, R"({"access_token":"tok"})");
         return server.approve(page);
       },
       "Unexpected response from server. Please try again."},
      {"verifier does not match the challenge",
       [this](const std::string& page, const std::string&) {
         std::string forged = page;
         const auto at = forged.find("code_challenge=") + 15;
         forged.replace(at, 43, makeCodeChallenge("another verifier"));
         return server.approve(forged);
       },
       "Server error (400). Please try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = makeState();
    const std::string stale = server.approve(startSignIn(*state));
    const std::string page = startSignIn(*state);
    client->events.clear();
    out.str("");

    state->handleURL(c.callback(page, stale));
    ASSERT_TRUE(runUntil([&] { return !captures("Login Failed").empty(); }));
    EXPECT_TRUE(printed(std::string("❌ OAuth failed [OAuthError]: ") + c.message));
    EXPECT_TRUE(printed(std::string("📢 Notification: Sign in failed - ") + c.message));
    scheduler.runUntilIdle();
    // The user sees it, and the daily log keeps it.
    ASSERT_FALSE(alertsShown().empty());
    EXPECT_EQ(alertsShown().back().title, "Sign in failed");
    EXPECT_EQ(alertsShown().back().message, c.message);
    EXPECT_NE(dailyLog().find(std::string("[ERROR] ❌ OAuth failed [OAuthError]: ") + c.message), std::string::npos);
    EXPECT_EQ(captures("Login Failed")[0].properties.at("Reason"), AnalyticsValue(std::string(c.message)));
    EXPECT_FALSE(state->accessToken());
    EXPECT_FALSE(state->user());
    EXPECT_FALSE(state->oauthState());
    EXPECT_FALSE(state->oauthCodeVerifier());
    EXPECT_FALSE(desktop.secret(keys::kRefreshTokenSecret));
  }
}

TEST_F(SignInTest, SignUpOpensTheSignUpPageWithoutAnEventOfItsOwn) {
  auto state = makeState();
  client->events.clear();
  state->signUp();
  ASSERT_EQ(desktop.openedURLs().size(), 1u);
  EXPECT_TRUE(desktop.openedURLs()[0].starts_with(std::string(kWebBase) + "/signup?from=macosapp&client_id="));
  EXPECT_EQ(firstQueryValue(desktop.openedURLs()[0], "state"), state->oauthState());
  EXPECT_TRUE(client->captured().empty());
  EXPECT_TRUE(printed("🔗 Opening Quillmate signup: " + std::string(kWebBase) + "/signup?from=macosapp"));
  EXPECT_TRUE(printed("&state=<redacted>&code_challenge=<redacted>&code_challenge_method=S256"));
}

TEST_F(SignInTest, RefreshAccountAddressOpensTheAccountPageAndReloadsTheAccount) {
  const auto tokens = storeSignIn(scheduler.now() + 1h);
  auto state = makeState();
  ASSERT_TRUE(runUntil([&] { return server.requests("/users/me").size() == 1; }));  // the launch-time load
  server.setLifetimeWordsUsed("user-1", 4321);
  state->openSettings(SettingsPage::history);

  state->handleURL("quillmate://refresh-account");
  ASSERT_TRUE(runUntil([&] { return server.requests("/users/me").size() == 2 && state->lifetimeWordsUsed() == 4321; }));
  EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);
  EXPECT_TRUE(printed("✅ Processing refresh-account request\n"));
  EXPECT_TRUE(printed("🔄 Starting account refresh\n"));
  EXPECT_EQ(server.requests("/users/me").back().header("Authorization"), "Bearer " + tokens.accessToken);
}

}  // namespace
}  // namespace quill::test
