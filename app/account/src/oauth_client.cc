#include "quill/account/oauth_client.h"

#include "base/percent_encoding.h"

#include <utility>

namespace quill::oauth {

std::string encodeQueryValue(std::string_view value) { return base::percentEncode(value, ":/@!$'()*,;?"); }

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
