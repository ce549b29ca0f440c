#include "base/url.h"

#include "base/percent_encoding.h"

#include <curl/curl.h>

#include <memory>

namespace base {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string copy(text);
  if (copy.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  Url url;
  url.text = copy;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto host = part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  url.scheme = *scheme;
  url.host = *host;
  if (auto port = part(handle.get(), CURLUPART_PORT)) url.port = std::stoi(*port);
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  url.hasUserInfo = part(handle.get(), CURLUPART_USER).has_value();
  return url;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
  if (!Url::parse(base)) return std::nullopt;
  const std::string relative(reference);
  if (relative.empty()) return std::string(base);  // the base itself
  if (relative.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string absolute(base);
  // Setting an address on a handle that holds one resolves it against that one.
  if (curl_url_set(handle.get(), CURLUPART_URL, absolute.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, relative.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto resolved = part(handle.get(), CURLUPART_URL);
  if (!resolved || !Url::parse(*resolved)) return std::nullopt;
  return resolved;
}

int Url::effectivePort() const {
  if (port) return *port;
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::string Url::origin() const { return scheme + "://" + host + ":" + std::to_string(effectivePort()); }

bool Url::isLoopback() const {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

std::string redactUserInfo(std::string_view address) {
  const auto schemeEnd = address.find("://");
  const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const auto authorityEnd = address.find_first_of("/?#", start);
  const auto authority = address.substr(start, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                                      : authorityEnd - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string out(address.substr(0, start));
  out += address.substr(start + at + 1);
  return out;
}

std::string percentEncodePath(std::string_view path) { return base::percentEncode(path, "/!$&'()*+,;=:@"); }

std::string percentEncodeComponent(std::string_view text) { return base::percentEncode(text); }

}  // namespace base
