#include "quill/account/account_api.h"

#include <QStringDecoder>
#include <chrono>

#include "base/json_writer.h"
#include "quill/account/oauth_client.h"

namespace quill {

namespace {

constexpr auto kTimeout = std::chrono::seconds(60);

base::HttpRequest bearerGet(const std::string& url, const std::string& accessToken) {
  base::HttpRequest request = base::HttpRequest::get(url);
  request.timeout = kTimeout;
  request.headers.set("Authorization", "Bearer " + accessToken);
  return request;
}

std::string describe(const base::HttpError& error) {
  return std::string(base::toString(error.kind)) + (error.message.empty() ? "" : ": " + error.message);
}

}  // namespace

std::optional<std::string> utf8Text(const std::string& body) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
  if (decoder.hasError()) return std::nullopt;
  return text.toStdString();
}

AccountAPI::AccountAPI(base::HttpClient* http, base::Executor& completionQueue, std::string apiBaseURL)
    : http_(http), queue_(completionQueue), apiBaseURL_(std::move(apiBaseURL)) {}

void AccountAPI::send(base::HttpRequest request, base::HttpCompletion done) {
  if (!http_) {
    queue_.async([done = std::move(done)] {
      done(base::failure(base::HttpError{base::HttpErrorKind::other, 0, "no HTTP client"}));
    });
    return;
  }
  http_->start(std::move(request), queue_, std::move(done));
}

void AccountAPI::exchangeCode(const std::string& code, const std::string& verifier, TokenCompletion done) {
  base::JsonWriter body;
  body.beginObject()
      .member("grant_type", "authorization_code")
      .member("client_id", oauth::kClientId)
      .member("code", code)
      .member("code_verifier", verifier)
      .member("redirect_uri", oauth::kRedirectURI)
      .endObject();
  postToken(body.take(), std::move(done));
}

void AccountAPI::refresh(const std::string& refreshToken, TokenCompletion done) {
  base::JsonWriter body;
  body.beginObject()
      .member("grant_type", "refresh_token")
      .member("client_id", oauth::kClientId)
      .member("refresh_token", refreshToken)
      .endObject();
  postToken(body.take(), std::move(done));
}

void AccountAPI::postToken(std::string body, TokenCompletion done) {
  base::HttpRequest request =
      base::HttpRequest::post(apiBaseURL_ + std::string(oauth::kTokenPath), base::HttpBody::bytes(std::move(body)));
  request.timeout = kTimeout;
  request.headers.set("Content-Type", "application/json");
  send(std::move(request), [done = std::move(done)](base::HttpResult result) {
    if (!result.ok()) return done(base::failure(OAuthError::networkError(describe(result.error()))));
    const base::HttpResponse& response = result.value();
    if (!response.isSuccess()) {
      return done(base::failure(OAuthError::serverError(response.status, utf8Text(response.body).value_or(""))));
    }
    auto reply = QMOAuthResponse::fromJson(response.body);
    if (!reply.ok()) return done(base::failure(OAuthError::decodingError(reply.error().message)));
    done(std::move(reply.value()));
  });
}

void AccountAPI::fetchUser(const std::string& accessToken, UserCompletion done) {
  send(bearerGet(apiBaseURL_ + "/users/me", accessToken), [done = std::move(done)](base::HttpResult result) {
    UserFetchResult outcome;
    if (!result.ok()) {
      outcome.kind = UserFetchResult::Kind::networkError;
      outcome.message = describe(result.error());
      return done(std::move(outcome));
    }
    const base::HttpResponse& response = result.value();
    outcome.status = response.status;
    if (response.isSuccess()) {
      outcome.user = UserResponse::fromJson(response.body);
      if (outcome.user) {
        outcome.kind = UserFetchResult::Kind::user;
      } else {
        outcome.kind = UserFetchResult::Kind::undecodable;
        outcome.message = "the reply has no string \"id\" and \"email\"";
        outcome.rawBody = utf8Text(response.body).value_or("<binary>");
      }
    } else if (response.status == 400 || response.status == 401 || response.status == 403) {
      outcome.kind = UserFetchResult::Kind::tokenInvalid;
    } else {
      outcome.kind = UserFetchResult::Kind::unexpectedStatus;
    }
    done(std::move(outcome));
  });
}

void AccountAPI::fetchUsage(const std::string& accessToken, UsageCompletion done) {
  send(bearerGet(apiBaseURL_ + "/posts/desktop/usage", accessToken),
       [done = std::move(done)](base::HttpResult result) {
         if (!result.ok()) return done(base::failure("usage.network", describe(result.error())));
         const base::HttpResponse& response = result.value();
         if (response.status != 200) {
           return done(base::failure("usage.status", "status " + std::to_string(response.status)));
         }
         done(UsageStatsResponse::fromJson(response.body));
       });
}

}  // namespace quill
