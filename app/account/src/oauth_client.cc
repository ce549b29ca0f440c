#include "quill/account/oauth_client.h"

#include <cctype>
#include <utility>

namespace quill::oauth {

std::string encodeQueryValue(std::string_view value) {
  static constexpr std::string_view kKept = "-._~:/@!$'()*,;?";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

std::string authorizationURL(std::string_view pageAddress, std::string_view state, std::string_view challenge) {
  const std::pair<std::string_view, std::string_view> items[] = {
      {kOriginName, kOriginValue},     {"client_id", kClientId}, {"redirect_uri", kRedirectURI},
      {"response_type", kResponseType}, {"scope", kScope},        {"state", state},
      {"code_challenge", challenge},   {"code_challenge_method", kChallengeMethod},
  };
  std::string url(pageAddress);
  char separator = '?';
  for (const auto& [name, value] : items) {
    url.push_back(separator);
    url.append(name);
    url.push_back('=');
    url.append(encodeQueryValue(value));
    separator = '&';
  }
  return url;
}

}  // namespace quill::oauth
