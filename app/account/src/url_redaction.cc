#include "quill/account/url_redaction.h"

#include <array>

namespace quill {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

// Redacts the secret items of an "a=1&b=2" list.
std::string redactItems(std::string_view items) {
  std::string out;
  while (true) {
    const auto end = items.find('&');
    const std::string_view item = items.substr(0, end);
    const auto equals = item.find('=');
    if (equals != std::string_view::npos && isSecretQueryName(item.substr(0, equals))) {
      out.append(item.substr(0, equals + 1));
      out.append(kRedacted);
    } else {
      out.append(item);
    }
    if (end == std::string_view::npos) return out;
    out.push_back('&');
    items = items.substr(end + 1);
  }
}

// Redacts the password of "scheme://user:password@host...".
std::string redactUserInfo(std::string_view address) {
  const auto schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(address);
  const auto authorityStart = schemeEnd + 3;
  const auto authorityEnd = address.find_first_of("/?#", authorityStart);
  const std::string_view authority = address.substr(authorityStart, authorityEnd - authorityStart);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(address);
  std::string out(address.substr(0, authorityStart + colon + 1));
  out.append(kRedacted);
  out.append(address.substr(authorityStart + at));
  return out;
}

}  // namespace

bool isSecretQueryName(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "code", "state", "code_verifier", "code_challenge", "access_token", "accessToken", "refresh_token",
      "id_token", "token"};
  for (auto secret : kNames) {
    if (name == secret) return true;
  }
  return false;
}

std::string redactedURL(std::string_view address) {
  const std::string withoutPassword = redactUserInfo(address);
  std::string_view rest = withoutPassword;
  const auto hash = rest.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash + 1);
  rest = rest.substr(0, hash);
  const auto question = rest.find('?');

  std::string out(rest.substr(0, question));
  if (question != std::string_view::npos) {
    out.push_back('?');
    out.append(redactItems(rest.substr(question + 1)));
  }
  if (hash != std::string_view::npos) {
    out.push_back('#');
    out.append(redactItems(fragment));
  }
  return out;
}

}  // namespace quill
