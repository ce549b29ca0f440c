#pragma once
// The scheme and host of an absolute http(s) address, for checks of where a
// request may go. Thread-safe, pure.

#include <optional>
#include <string>
#include <string_view>

namespace plenum {

struct UrlParts {
  std::string scheme;  // lower case: "http" or "https"
  std::string host;    // lower case, without brackets for IPv6
  std::string port;    // as written; empty when none
  bool operator==(const UrlParts&) const = default;
};

// Nothing for text that is not an absolute http or https address with a
// host, or that holds white space or control characters.
std::optional<UrlParts> parseUrlParts(std::string_view url);

bool isLoopbackHost(std::string_view host);

// Whether an address the provider handed over may receive our data: https,
// or http to a loopback host, on the provider's own host (`providerUrl`).
bool isProviderUploadAddress(std::string_view url, std::string_view providerUrl);

}  // namespace plenum
