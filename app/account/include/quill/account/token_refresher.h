#pragma once
// TokenRefresher: one refresh-token request at a time. A caller that asks
// while a refresh is on its way joins it instead of sending another request
// with the same refresh token; every caller gets the one answer.
//
// The first caller's `interpret` turns the endpoint's reply into that answer
// (it stores the tokens and logs, once); later callers' `interpret` is not
// used. Main thread only (the AccountAPI's completion executor).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "quill/account/oauth_error.h"
#include "quill/account/qm_oauth_response.h"

namespace quill {

class AccountAPI;

class TokenRefresher {
 public:
  using Interpret = std::function<bool(const base::Result<QMOAuthResponse, OAuthError>& reply)>;
  using Waiter = std::function<void(bool)>;

  explicit TokenRefresher(AccountAPI& api);
  ~TokenRefresher();
  TokenRefresher(const TokenRefresher&) = delete;
  TokenRefresher& operator=(const TokenRefresher&) = delete;

  void refresh(const std::string& refreshToken, Interpret interpret, Waiter waiter);
  bool inFlight() const;

 private:
  struct Flight;
  struct State;
  AccountAPI& api_;
  std::shared_ptr<State> state_;
};

}  // namespace quill
