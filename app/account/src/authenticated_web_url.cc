#include "quill/account/authenticated_web_url.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace quill {

namespace {

QUrl parse(std::string_view text) {
  return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

// Whether the token may travel to `url`: the web site's own origin, over
// https (or http to this machine).
bool mayCarryToken(const QUrl& url, const QUrl& web) {
  if (!url.isValid() || !web.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != web.scheme().toLower()) return false;
  if (url.host().compare(web.host(), Qt::CaseInsensitive) != 0 || portOf(url) != portOf(web)) return false;
  if (!url.userInfo().isEmpty()) return false;
  if (!url.path().startsWith(web.path())) return false;
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

}  // namespace

std::optional<std::string> authenticatedWebURL(std::string_view address, const std::optional<std::string>& accessToken,
                                               std::string_view webBaseURL) {
  std::string text(address);
  if (accessToken && mayCarryToken(parse(address), parse(webBaseURL))) {
    const auto hash = text.find('#');
    const std::string fragment = hash == std::string::npos ? std::string() : text.substr(hash);
    text.resize(std::min(hash, text.size()));
    const QByteArray token =
        QUrl::toPercentEncoding(QString::fromUtf8(accessToken->data(), static_cast<qsizetype>(accessToken->size())));
    text += text.find('?') == std::string::npos ? '?' : '&';
    text += "accessToken=";
    text += token.toStdString();
    text += fragment;
  }
  const QUrl url = parse(text);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return text;
}

}  // namespace quill
