#pragma once
// The values of a browser sign-in protected by PKCE (RFC 7636, method S256):
// the code verifier, its challenge and the state value. Random characters
// come from OpenSSL's cryptographically secure generator, drawn without
// modulo bias. Thread-safe. The generators throw std::runtime_error when the
// system has no random bytes to give.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// Writes the SHA-256 digest of `count` bytes at `bytes` into `digest`.
void sha256Digest(const std::uint8_t* bytes, std::size_t count, std::array<std::uint8_t, 32>& digest);

// 128 characters of "A-Z a-z 0-9 - . _ ~".
std::string makeCodeVerifier();
// 32 letters and digits.
std::string makeOAuthState();
// base64url (no padding) of the SHA-256 of the verifier's bytes: 43 characters.
std::string makeCodeChallenge(std::string_view verifier);

// `length` characters, each drawn uniformly from `alphabet` (at most 256
// distinct characters).
std::string randomString(std::string_view alphabet, std::size_t length);

}  // namespace quill
