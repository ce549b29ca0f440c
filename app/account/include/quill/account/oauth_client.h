#pragma once
// The application's registration with the account service, and the address
// of the browser page that starts a sign-in or a sign-up.

#include <string>
#include <string_view>

namespace quill::oauth {

inline constexpr std::string_view kClientId = "lyrujexey_nufew_lym";
inline constexpr std::string_view kRedirectURI = "quillmate://oauth-callback";
inline constexpr std::string_view kScope = "user:read";
inline constexpr std::string_view kResponseType = "code";
inline constexpr std::string_view kChallengeMethod = "S256";
// The query item that tells the web site which application asks.
inline constexpr std::string_view kOriginName = "from";
inline constexpr std::string_view kOriginValue = "macosapp";

inline constexpr std::string_view kLoginPath = "/login";
inline constexpr std::string_view kSignupPath = "/signup";
inline constexpr std::string_view kTokenPath = "/oauth/token";

// `pageAddress` (the web base address followed by kLoginPath or
// kSignupPath) with exactly the eight query items of an authorization
// request, in their fixed order, each value encoded for a query component.
std::string authorizationURL(std::string_view pageAddress, std::string_view state, std::string_view challenge);

// Percent-encodes what a query value may not hold as it is; RFC 3986
// unreserved characters and ":", "/", "@", "!", "$", "'", "(", ")", "*",
// ",", ";" and "?" stay.
std::string encodeQueryValue(std::string_view value);

}  // namespace quill::oauth
