#pragma once
// OAuthError: why a sign-in or a token refresh failed. errorDescription() is
// the user-facing text. A regular value type; it never holds a token, a code
// or a PKCE value (a server body is kept for diagnosis but never logged).

#include <string>

namespace quill {

struct OAuthError {
  enum class Kind { networkError, serverError, decodingError, invalidCallback, stateMismatch, missingCodeVerifier };

  Kind kind = Kind::networkError;
  // serverError: the reply's status and its body as UTF-8 text ("" when not UTF-8).
  int statusCode = 0;
  std::string body;
  // networkError and decodingError: the underlying error's description.
  std::string underlying;

  static OAuthError networkError(std::string underlying);
  static OAuthError serverError(int statusCode, std::string body);
  static OAuthError decodingError(std::string underlying);
  static OAuthError invalidCallback();
  static OAuthError stateMismatch();
  static OAuthError missingCodeVerifier();

  // "Network error. Please check your connection.", "Server error (400).
  // Please try again.", ...
  std::string errorDescription() const;

  bool operator==(const OAuthError&) const = default;
};

}  // namespace quill
