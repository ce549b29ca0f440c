#include "quill/account/oauth_error.h"

namespace quill {

OAuthError OAuthError::networkError(std::string underlying) {
  return {Kind::networkError, 0, {}, std::move(underlying)};
}

OAuthError OAuthError::serverError(int statusCode, std::string body) {
  return {Kind::serverError, statusCode, std::move(body), {}};
}

OAuthError OAuthError::decodingError(std::string underlying) {
  return {Kind::decodingError, 0, {}, std::move(underlying)};
}

OAuthError OAuthError::invalidCallback() { return {Kind::invalidCallback, 0, {}, {}}; }

OAuthError OAuthError::stateMismatch() { return {Kind::stateMismatch, 0, {}, {}}; }

OAuthError OAuthError::missingCodeVerifier() { return {Kind::missingCodeVerifier, 0, {}, {}}; }

std::string OAuthError::errorDescription() const {
  switch (kind) {
    case Kind::networkError: return "Network error. Please check your connection.";
    case Kind::serverError: return "Server error (" + std::to_string(statusCode) + "). Please try again.";
    case Kind::decodingError: return "Unexpected response from server. Please try again.";
    case Kind::invalidCallback: return "The sign-in link was invalid. Please try again.";
    case Kind::stateMismatch: return "Security check failed. Please start the sign-in again.";
    case Kind::missingCodeVerifier: return "Sign-in session expired. Please try again.";
  }
  return {};
}

}  // namespace quill
