// AppState's sign-in, token, refresh, account and sign-out operations.

#include <QString>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "base/executor.h"
#include "platform/alerts.h"
#include "platform/settings_store.h"
#include "platform/workspace.h"
#include "quill/account/account_api.h"
#include "quill/account/analytics_service.h"
#include "quill/account/authenticated_web_url.h"
#include "quill/account/oauth_client.h"
#include "quill/account/token_refresher.h"
#include "quill/account/url_redaction.h"
#include "quill/core/app_state.h"
#include "quill/core/settings_keys.h"

namespace quill {

namespace {

std::string accountOrNil(const QString& text, bool present) { return present ? text.toStdString() : std::string("nil"); }

// For log lines: the user-facing text and the underlying cause, never a
// server body.
std::string describe(const OAuthError& error) {
  std::string text = error.errorDescription();
  if (!error.underlying.empty()) text += " (" + error.underlying + ")";
  return text;
}

// Seconds of validity as the server gave them, kept within ten years so
// that the expiry date cannot overflow.
std::chrono::seconds validity(const QMOAuthResponse& reply) {
  constexpr std::int64_t kLimit = 10LL * 365 * 24 * 3600;
  return std::chrono::seconds(std::clamp<std::int64_t>(reply.expiresIn.value_or(3600), -kLimit, kLimit));
}

}  // namespace

// --- Browser sign-in ---

void AppState::signIn() { beginAuthorization(oauth::kLoginPath, "login", /*trackClick=*/true); }

void AppState::signUp() { beginAuthorization(oauth::kSignupPath, "signup", /*trackClick=*/false); }

void AppState::beginAuthorization(std::string_view path, std::string_view pageName, bool trackClick) {
  PendingSignIn::Request request;
  try {
    request = pendingSignIn_.begin();
  } catch (const std::exception& error) {
    print(std::string("❌ Could not start the sign-in: ") + error.what());
    return;
  }
  const std::string url =
      oauth::authorizationURL(services_.addresses.webBaseURL + std::string(path), request.state, request.challenge);
  if (trackClick) services_.analytics->track("Sign In Clicked");
  if (!platform::isOpenableURL(url)) return;
  print("🔗 Opening Quillmate " + std::string(pageName) + ": " + redactedURL(url));
  if (!services_.workspace) return;
  if (auto opened = services_.workspace->openURL(url); !opened.ok()) {
    print("⚠️ Could not open the browser: " + opened.error().message);
  }
}

base::Result<AuthorizationGrant, OAuthError> AppState::handleOAuthCallback(const std::string& address) {
  return pendingSignIn_.consume(address);
}

void AppState::exchangeCodeForTokens(const std::string& code, const std::string& verifier,
                                     std::function<void(base::Result<QMOAuthResponse, OAuthError>)> done) {
  accountAPI_->exchangeCode(code, verifier, std::move(done));
}

void AppState::handleURL(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  print(" AppState handling URL: " + redactedURL(url.toString().toStdString()));
  const QString host = url.host();
  QPointer<AppState> weak(this);
  if (host == QLatin1String("refresh-account")) {
    print("✅ Processing refresh-account request");
    services_.mainQueue->async([weak] {
      if (weak) weak->openSettings(SettingsPage::account);
    });
    services_.mainQueue->async([weak] {
      if (!weak) return;
      weak->print("🔄 Starting account refresh");
      weak->refreshAccount();
    });
    return;
  }
  if (host == QLatin1String("oauth-callback")) {
    print("✅ Processing OAuth callback");
    // Checked and consumed here, on the main thread, in one step: a second
    // delivery of the same callback finds nothing pending.
    auto grant = handleOAuthCallback(address);
    if (!grant.ok()) {
      services_.mainQueue->async([weak, error = grant.error()] {
        if (weak) weak->handleOAuthFailure(error);
      });
      return;
    }
    print("🔄 Exchanging OAuth code for tokens...");
    exchangeCodeForTokens(grant->code, grant->verifier, [weak](base::Result<QMOAuthResponse, OAuthError> reply) {
      if (!weak) return;
      if (!reply.ok()) return weak->handleOAuthFailure(reply.error());
      weak->handleOAuthSuccess(reply.value());
      weak->fetchUsageStats([](const base::Result<UsageStatsResponse>&) {});
    });
    return;
  }
  print("⚠️ Unhandled URL scheme:");
  print("  → Scheme: " + accountOrNil(url.scheme(), !url.scheme().isEmpty()));
  print("  → Host: " + accountOrNil(url.host(), !url.host().isEmpty()));
  print("  → Path: " + url.path().toStdString());
  print("  → Query: " + (url.hasQuery() ? redactedURL("?" + url.query().toStdString()).substr(1) : std::string("nil")));
}

void AppState::storeTokens(const QMOAuthResponse& reply) {
  setAccessToken(reply.accessToken);
  if (reply.refreshToken) setQmRefreshToken(*reply.refreshToken);
  setQmAccessTokenExpiresAt(services_.clock->now() + validity(reply));
}

void AppState::handleOAuthSuccess(const QMOAuthResponse& reply) {
  print("✅ OAuth success, signing in user: " + reply.user.email);
  ++sessionGeneration_;
  storeTokens(reply);
  setUser(reply.user);
  saveUser();
  openSettings(SettingsPage::account);
  const bool completedBefore = hasCompletedLoginBefore();
  setHasCompletedLoginBefore(true);
  services_.analytics->trackLoginSuccess(!completedBefore);
}

void AppState::handleOAuthFailure(const OAuthError& error) {
  const std::string message = error.errorDescription();
  report("❌ OAuth failed [OAuthError]: " + message, "ERROR");
  showNotification("Sign in failed", message);
  // The user started this sign-in and waits for it: the failure is shown.
  showAlert("Sign in failed", message, false);
  services_.analytics->trackLoginFailed(message);
}

// --- Token refresh and session expiry ---

void AppState::answerLater(std::function<void(bool)> done, bool answer) {
  services_.mainQueue->async([done = std::move(done), answer] {
    if (done) done(answer);
  });
}

void AppState::refreshTokenIfNeeded(bool force, std::function<void(bool)> done) {
  const std::optional<std::string> refreshToken = qmRefreshToken();
  if (!accessToken_ && !refreshToken) return answerLater(std::move(done), false);
  const auto expiry = qmAccessTokenExpiresAt();
  const bool known = expiry && expiry->time_since_epoch().count() > 0;
  if (!force && known && *expiry > services_.clock->now() + kRefreshMargin) {
    return answerLater(std::move(done), true);
  }
  if (refreshToken) return requestTokenRefresh(*refreshToken, std::move(done));
  answerLater(std::move(done), !force);
}

void AppState::requestTokenRefresh(const std::string& refreshToken, std::function<void(bool)> done) {
  QPointer<AppState> weak(this);
  const std::uint64_t generation = sessionGeneration_;
  auto interpret = [weak, generation](const base::Result<QMOAuthResponse, OAuthError>& reply) {
    if (!weak) return false;
    if (reply.ok()) {
      if (weak->sessionGeneration_ != generation) {
        // Signed out (or in anew) meanwhile: these tokens must not come back.
        weak->print("⚠️ Dropped a token refresh of a session that has ended");
        return true;
      }
      weak->storeTokens(reply.value());
      weak->print("🔑 Access token refreshed");
      return true;
    }
    const OAuthError& error = reply.error();
    if (error.kind == OAuthError::Kind::serverError && error.statusCode >= 400 && error.statusCode <= 499) {
      weak->print("🔒 Refresh token rejected (" + std::to_string(error.statusCode) + ") — session over");
      return false;
    }
    weak->print("⚠️ Token refresh failed (network) — " + describe(error));
    return true;
  };
  tokenRefresher_->refresh(refreshToken, std::move(interpret), std::move(done));
}

void AppState::handleSessionExpired() {
  if (sessionExpiryPending_) return;
  sessionExpiryPending_ = true;
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (!weak) return;
    weak->signOut();
    std::optional<int> answer;
    if (weak->services_.alerts) {
      answer = weak->services_.alerts->runModal(
          {.title = "Session expired",
           .message = "Your Quillmate session has ended. Please sign in again to keep dictating.",
           .buttons = {"Sign In", "Later"},
           .style = platform::AlertStyle::warning});
    }
    if (!weak) return;
    weak->sessionExpiryPending_ = false;
    if (answer == 0) weak->openSettings(SettingsPage::account);
  });
}

// --- Account data ---

void AppState::loadAccountData(std::function<void()> done) {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak] {
    if (weak) weak->flushPendingUltraUsage();
  });
  fetchUsageStats([weak, done = std::move(done)](const base::Result<UsageStatsResponse>&) mutable {
    if (weak) weak->fetchUserData(std::move(done));
  });
}

void AppState::fetchUserData(std::function<void()> done) {
  QPointer<AppState> weak(this);
  // The completion runs after the changes the fetch enqueued.
  auto finish = [weak, done] {
    if (!weak) return;
    weak->services_.mainQueue->async([done] {
      if (done) done();
    });
  };
  if (!accessToken_) return finish();
  refreshTokenIfNeeded(false, [weak, finish](bool usable) {
    if (!weak) return;
    if (!usable) {
      weak->handleSessionExpired();
      return finish();
    }
    if (!weak->accessToken_) return finish();
    const std::string token = *weak->accessToken_;
    const std::uint64_t generation = weak->sessionGeneration_;
    weak->accountAPI_->fetchUser(token, [weak, token, generation, finish](UserFetchResult result) {
      if (!weak) return;
      switch (result.kind) {
        case UserFetchResult::Kind::user:
          weak->services_.mainQueue->async([weak, generation, user = *result.user] {
            if (weak && weak->sessionGeneration_ == generation) weak->applyFetchedUser(user);
          });
          break;
        case UserFetchResult::Kind::undecodable:
          weak->print("⚠️ fetchUserData: decode failed (" + result.message + ") — raw: " + result.rawBody);
          break;
        case UserFetchResult::Kind::tokenInvalid:
          weak->print("🔒 fetchUserData: token invalid (" + std::to_string(result.status) + "), signing out");
          weak->services_.mainQueue->async([weak, token] {
            // A token that was replaced meanwhile was not the one refused.
            if (weak && weak->accessToken_ == token) weak->clearInvalidSession();
          });
          break;
        case UserFetchResult::Kind::unexpectedStatus:
          weak->print("⚠️ fetchUserData: unexpected status " + std::to_string(result.status));
          break;
        case UserFetchResult::Kind::networkError:
          weak->print("⚠️ fetchUserData: network error — " + result.message);
          break;
      }
      finish();
    });
  });
}

void AppState::applyFetchedUser(const UserResponse& user) {
  setUser(user);
  saveUser();
  services_.analytics->identify(user);
}

void AppState::clearInvalidSession() {
  setAccessToken(std::nullopt);
  setUser(std::nullopt);
  saveUser();
  services_.settings->remove(keys::kUserData);
  services_.analytics->reset();
}

void AppState::fetchUsageStats(std::function<void(base::Result<UsageStatsResponse>)> done) {
  QPointer<AppState> weak(this);
  refreshTokenIfNeeded(false, [weak, done = std::move(done)](bool) mutable {
    if (!weak) return;
    if (!weak->accessToken_) return done(base::failure("usage.notSignedIn", "not signed in"));
    weak->accountAPI_->fetchUsage(*weak->accessToken_,
                                  [weak, done = std::move(done)](base::Result<UsageStatsResponse> stats) {
                                    if (!weak) return;
                                    if (stats.ok()) weak->applyUsageStats(stats.value());
                                    done(std::move(stats));
                                  });
  });
}

void AppState::applyUsageStats(const UsageStatsResponse& stats) {
  QPointer<AppState> weak(this);
  services_.mainQueue->async([weak, words = stats.lifetimeWordsUsed] {
    if (weak) weak->setLifetimeWordsUsed(words);
  });
}

void AppState::refreshAccount(std::function<void()> done) {
  QPointer<AppState> weak(this);
  fetchUsageStats([weak, done = std::move(done)](const base::Result<UsageStatsResponse>& stats) mutable {
    if (!weak) return;
    if (!stats.ok()) {
      weak->print("Failed to refresh account data: " + stats.error().message);
      if (done) done();
      return;
    }
    weak->fetchUserData(std::move(done));
  });
}

std::optional<std::string> AppState::authenticatedWebURL(const std::string& address) const {
  return quill::authenticatedWebURL(address, accessToken_, services_.addresses.webBaseURL);
}

void AppState::signOut() {
  ++sessionGeneration_;
  setAccessToken(std::nullopt);
  setUser(std::nullopt);
  saveUser();
  setLifetimeWordsUsed(std::nullopt);
  services_.settings->remove(keys::kUserData);
  services_.settings->remove(keys::kLifetimeWordsUsed);
  // Without these a later refresh would sign the user back in silently.
  setQmRefreshToken(std::nullopt);
  setQmAccessTokenExpiresAt(std::nullopt);
  if (services_.analytics->enabled()) {
    services_.analytics->track("Logout");
    services_.analytics->reset();
  }
}

}  // namespace quill
