// The token reply, the usage reply, the error texts and the reading of a
// callback's query.

#include <gtest/gtest.h>

#include "quill/account/oauth_error.h"
#include "quill/account/pending_sign_in.h"
#include "quill/account/qm_oauth_response.h"
#include "quill/account/usage_stats_response.h"

namespace quill {
namespace {

TEST(QMOAuthResponseTest, DecodesRequiredAndOptionalMembers) {
  struct Case {
    std::string json;
    std::optional<QMOAuthResponse> expected;
  };
  const UserResponse ada{"u1", "ada@example.com"};
  const std::string user = R"("user":{"id":"u1","email":"ada@example.com"})";
  const std::vector<Case> cases{
      {R"({"access_token":"a","refresh_token":"r","expires_in":60,)" + user + R"(,"extra":[1]})",
       QMOAuthResponse{"a", "r", 60, ada}},
      {R"({"access_token":"a",)" + user + "}", QMOAuthResponse{"a", std::nullopt, std::nullopt, ada}},
      {R"({"access_token":"a","refresh_token":null,"expires_in":null,)" + user + "}",
       QMOAuthResponse{"a", std::nullopt, std::nullopt, ada}},
      {R"({"access_token":"a","expires_in":3600.0,)" + user + "}", QMOAuthResponse{"a", std::nullopt, 3600, ada}},
      {R"({"refresh_token":"r",)" + user + "}", std::nullopt},                         // no access token
      {R"({"access_token":"a"})", std::nullopt},                                      // no user
      {R"({"access_token":"a","user":{"id":"u1"}})", std::nullopt},                  // user without email
      {R"({"access_token":7,)" + user + "}", std::nullopt},                           // wrong type
      {R"({"access_token":"a","expires_in":"60",)" + user + "}", std::nullopt},       // wrong type
      {R"({"access_token":"a","expires_in":1.5,)" + user + "}", std::nullopt},        // not an integer
      {R"({"access_token":"a","refresh_token":5,)" + user + "}", std::nullopt},       // wrong type
      {"[1,2]", std::nullopt},
      {R"({"access_token":"secret-tok)", std::nullopt},  // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = QMOAuthResponse::fromJson(c.json);
    ASSERT_EQ(decoded.ok(), c.expected.has_value());
    if (decoded.ok()) {
      EXPECT_EQ(decoded.value(), *c.expected);
    } else {
      EXPECT_EQ(decoded.error().message.find("secret"), std::string::npos);
    }
  }
}

TEST(UsageStatsResponseTest, LifetimeWordsAreARequiredInteger) {
  EXPECT_EQ(UsageStatsResponse::fromJson(R"({"lifetime_words_used":42,"other":1})").value().lifetimeWordsUsed, 42);
  for (const char* json : {R"({})", R"({"lifetime_words_used":"42"})", R"({"lifetime_words_used":null})", "[]"}) {
    EXPECT_FALSE(UsageStatsResponse::fromJson(json).ok()) << json;
  }
}

TEST(OAuthErrorTest, UserFacingTexts) {
  EXPECT_EQ(OAuthError::networkError("x").errorDescription(), "Network error. Please check your connection.");
  EXPECT_EQ(OAuthError::serverError(400, "{}").errorDescription(), "Server error (400). Please try again.");
  EXPECT_EQ(OAuthError::decodingError("x").errorDescription(), "Unexpected response from server. Please try again.");
  EXPECT_EQ(OAuthError::invalidCallback().errorDescription(), "The sign-in link was invalid. Please try again.");
  EXPECT_EQ(OAuthError::stateMismatch().errorDescription(), "Security check failed. Please start the sign-in again.");
  EXPECT_EQ(OAuthError::missingCodeVerifier().errorDescription(), "Sign-in session expired. Please try again.");
}

TEST(PendingSignInTest, FirstQueryValueDistinguishesEmptyFromMissing) {
  struct Case {
    const char* address;
    const char* name;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases{
      {"quillmate://oauth-callback?code=abc&state=s", "code", "abc"},
      {"quillmate://oauth-callback?code=&state=s", "code", ""},
      {"quillmate://oauth-callback?code&state=s", "code", std::nullopt},
      {"quillmate://oauth-callback?state=s", "code", std::nullopt},
      {"quillmate://oauth-callback?code=1&code=2", "code", "1"},
      {"quillmate://oauth-callback?code=a%2Fb+c", "code", "a/b+c"},
      {"quillmate://oauth-callback?c%6Fde=x", "code", "x"},
      {"quillmate://oauth-callback?x=1#code=2", "code", std::nullopt},
      {"quillmate://oauth-callback", "code", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstQueryValue(c.address, c.name), c.value) << c.address;
  }
}

TEST(PendingSignInTest, ACallbackIsCheckedAndConsumedInOneStep) {
  PendingSignIn pending;
  auto request = pending.begin();
  ASSERT_EQ(pending.state(), request.state);
  ASSERT_EQ(pending.codeVerifier(), request.verifier);
  const std::string callback = "quillmate://oauth-callback?code=C1&state=" + request.state;

  auto grant = pending.consume(callback);
  ASSERT_TRUE(grant.ok());
  EXPECT_EQ(grant.value(), (AuthorizationGrant{"C1", request.verifier}));
  EXPECT_FALSE(pending.state());
  EXPECT_FALSE(pending.codeVerifier());
  // The same callback again finds nothing pending.
  EXPECT_EQ(pending.consume(callback).error(), OAuthError::stateMismatch());
}

TEST(PendingSignInTest, RefusedCallbacksAlsoEndThePendingRequest) {
  struct Case {
    const char* name;
    std::string query;
    OAuthError error;
  };
  PendingSignIn probe;
  const std::vector<Case> cases{
      {"no state", "code=C", OAuthError::invalidCallback()},
      {"no code", "error=access_denied&state={state}", OAuthError::invalidCallback()},
      {"state without value", "code=C&state", OAuthError::invalidCallback()},
      {"other state", "code=C&state=forged", OAuthError::stateMismatch()},
      {"empty state", "code=C&state=", OAuthError::stateMismatch()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingSignIn pending;
    const auto request = pending.begin();
    std::string query = c.query;
    if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, request.state);
    EXPECT_EQ(pending.consume("quillmate://oauth-callback?" + query).error(), c.error);
    EXPECT_FALSE(pending.state());
    EXPECT_FALSE(pending.codeVerifier());
  }
  // A newer request replaces the older one: the older callback is refused.
  PendingSignIn pending;
  const auto first = pending.begin();
  const auto second = pending.begin();
  EXPECT_NE(first.state, second.state);
  EXPECT_EQ(pending.consume("quillmate://oauth-callback?code=C&state=" + first.state).error(),
            OAuthError::stateMismatch());
}

}  // namespace
}  // namespace quill
