#pragma once
// PendingSignIn: the one browser sign-in that may still complete, held in
// memory only. begin() replaces any earlier request; consume() checks a
// callback address against it and forgets it in the same step, so a
// callback (even a wrong one) can be answered once at most and a second
// delivery of the same address finds nothing pending. Main thread only.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "quill/account/oauth_error.h"

namespace quill {

struct AuthorizationGrant {
  std::string code;
  std::string verifier;
  bool operator==(const AuthorizationGrant&) const = default;
};

class PendingSignIn {
 public:
  struct Request {
    std::string verifier;
    std::string challenge;
    std::string state;
  };

  // A fresh verifier, its challenge and a state value; the verifier and the
  // state are kept until consume(). Throws when no random bytes are there.
  Request begin();

  const std::optional<std::string>& codeVerifier() const { return verifier_; }
  const std::optional<std::string>& state() const { return state_; }

  // The code of the callback and the pending verifier, or why the callback
  // is refused: invalidCallback (no parsable address, no "code" or "state"
  // item with a value), stateMismatch (nothing pending, or another state),
  // missingCodeVerifier. The pending request is gone afterwards, whatever
  // the outcome.
  base::Result<AuthorizationGrant, OAuthError> consume(std::string_view callbackAddress);

 private:
  std::optional<std::string> verifier_;
  std::optional<std::string> state_;
};

// The value of the first query item `name` of `address`, percent-decoded;
// nullopt when there is no such item or it has no "=" (an empty value is a
// value). "+" stays "+".
std::optional<std::string> firstQueryValue(std::string_view address, std::string_view name);

}  // namespace quill
