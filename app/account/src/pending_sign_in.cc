#include "quill/account/pending_sign_in.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <utility>

#include "quill/account/pkce.h"

namespace quill {

std::optional<std::string> firstQueryValue(std::string_view address, std::string_view name) {
  const auto question = address.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = address.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (true) {
    const auto end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const auto equals = item.find('=');
    const std::string_view itemName = item.substr(0, equals);
    if (QUrl::fromPercentEncoding(QByteArray(itemName.data(), static_cast<qsizetype>(itemName.size()))) ==
        QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))) {
      if (equals == std::string_view::npos) return std::nullopt;
      const std::string_view value = item.substr(equals + 1);
      return QUrl::fromPercentEncoding(QByteArray(value.data(), static_cast<qsizetype>(value.size()))).toStdString();
    }
    if (end == std::string_view::npos) return std::nullopt;
    query = query.substr(end + 1);
  }
}

PendingSignIn::Request PendingSignIn::begin() {
  Request request;
  request.verifier = makeCodeVerifier();
  request.challenge = makeCodeChallenge(request.verifier);
  request.state = makeOAuthState();
  verifier_ = request.verifier;
  state_ = request.state;
  return request;
}

base::Result<AuthorizationGrant, OAuthError> PendingSignIn::consume(std::string_view callbackAddress) {
  const std::optional<std::string> pendingVerifier = std::exchange(verifier_, std::nullopt);
  const std::optional<std::string> pendingState = std::exchange(state_, std::nullopt);

  const QUrl url(QString::fromUtf8(callbackAddress.data(), static_cast<qsizetype>(callbackAddress.size())),
                 QUrl::StrictMode);
  if (!url.isValid()) return base::failure(OAuthError::invalidCallback());
  auto code = firstQueryValue(callbackAddress, "code");
  if (!code) return base::failure(OAuthError::invalidCallback());
  auto state = firstQueryValue(callbackAddress, "state");
  if (!state) return base::failure(OAuthError::invalidCallback());
  if (!pendingState || *state != *pendingState) return base::failure(OAuthError::stateMismatch());
  if (!pendingVerifier) return base::failure(OAuthError::missingCodeVerifier());
  return AuthorizationGrant{std::move(*code), *pendingVerifier};
}

}  // namespace quill
