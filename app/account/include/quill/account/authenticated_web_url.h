#pragma once
// The address of a page of the product's web site that signs the user in
// with the access token. The token is added only to an address on the web
// base address's own origin (scheme, host and port) that travels over https
// (plain http only to a loopback host, as the development web server is);
// any other address is given back without it. The token is percent-encoded
// and joined with "?" or, when the address already has a query, with "&",
// before any fragment.

#include <optional>
#include <string>
#include <string_view>

namespace quill {

// nullopt when the resulting text is not a valid absolute address.
std::optional<std::string> authenticatedWebURL(std::string_view address, const std::optional<std::string>& accessToken,
                                               std::string_view webBaseURL);

}  // namespace quill
