#pragma once
// Url: the parts of an absolute address, parsed the way the HTTP transport
// parses it. Used to check built addresses, compare origins and redact user
// information before an address is logged.

#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Url {
  std::string text;    // the address as given
  std::string scheme;  // lower case, e.g. "https"
  std::string host;
  std::optional<int> port;  // only when written in the address
  std::string path;         // percent-encoded, "/" when empty
  bool hasUserInfo = false;

  // Absolute addresses with a scheme and a host only.
  static std::optional<Url> parse(std::string_view text);

  // Port written in the address, else the scheme's default (80, 443).
  int effectivePort() const;
  // scheme://host:port, for same-origin checks.
  std::string origin() const;
  bool isLoopback() const;
};

// `reference` (absolute, or relative as in "/a?b", "?b", "../a", "//host/a")
// resolved against the absolute address `base`; nullopt when either is not
// a valid address.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

// The address with any "user:password@" removed, for log lines.
std::string redactUserInfo(std::string_view address);

// Percent-encodes everything but unreserved characters, "/" and the
// sub-delimiters allowed in a path.
std::string percentEncodePath(std::string_view path);
// Percent-encodes everything but unreserved characters (so "/" too).
std::string percentEncodeComponent(std::string_view text);

}  // namespace base
