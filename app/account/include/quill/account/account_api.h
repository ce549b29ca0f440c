#pragma once
// AccountAPI: the account endpoints of the product's API server, spoken over
// base::HttpClient: the token endpoint ("/oauth/token": code exchange and
// refresh grant), the account ("/users/me") and the usage counter
// ("/posts/desktop/usage"). It builds the requests and classifies the
// replies; what they mean for the sign-in is the caller's business.
//
// Every call completes exactly once, later, on the executor given at
// construction (never inline). Requests time out after 60 s of silence.
// Tokens travel only in headers and bodies; error texts never contain them.
// Not thread-safe: call from the completion executor.

#include <functional>
#include <optional>
#include <string>

#include "base/executor.h"
#include "base/http_client.h"
#include "base/result.h"
#include "quill/account/oauth_error.h"
#include "quill/account/qm_oauth_response.h"
#include "quill/account/usage_stats_response.h"
#include "quill/account/user_response.h"

namespace quill {

// What "/users/me" answered.
struct UserFetchResult {
  enum class Kind {
    user,              // 2xx with a decodable account: `user`
    undecodable,       // 2xx without one: `message`, `rawBody` ("<binary>" when not UTF-8)
    tokenInvalid,      // 400, 401 or 403: `status`
    unexpectedStatus,  // any other status: `status`
    networkError,      // no reply: `message`
  };
  Kind kind = Kind::networkError;
  std::optional<UserResponse> user;
  int status = 0;
  std::string message;
  std::string rawBody;
};

class AccountAPI {
 public:
  using TokenCompletion = std::function<void(base::Result<QMOAuthResponse, OAuthError>)>;
  using UserCompletion = std::function<void(UserFetchResult)>;
  using UsageCompletion = std::function<void(base::Result<UsageStatsResponse>)>;

  // `http` may be null (no network: every call fails as a network error).
  // `apiBaseURL` has no trailing slash.
  AccountAPI(base::HttpClient* http, base::Executor& completionQueue, std::string apiBaseURL);

  // The authorization-code grant with the PKCE verifier. Fails with
  // networkError (no reply), serverError (status outside 200-299) or
  // decodingError.
  void exchangeCode(const std::string& code, const std::string& verifier, TokenCompletion done);
  // The refresh-token grant; fails as exchangeCode() does.
  void refresh(const std::string& refreshToken, TokenCompletion done);

  void fetchUser(const std::string& accessToken, UserCompletion done);
  // Only status 200 counts; any other, a transport failure and an
  // undecodable body fail (codes "usage.status", "usage.network", "json.decode").
  void fetchUsage(const std::string& accessToken, UsageCompletion done);

  const std::string& apiBaseURL() const { return apiBaseURL_; }

 private:
  void postToken(std::string body, TokenCompletion done);
  void send(base::HttpRequest request, base::HttpCompletion done);

  base::HttpClient* http_;
  base::Executor& queue_;
  std::string apiBaseURL_;
};

// The body as UTF-8 text, or nullopt when it is not valid UTF-8.
std::optional<std::string> utf8Text(const std::string& body);

}  // namespace quill
