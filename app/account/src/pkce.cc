#include "quill/account/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace quill {

namespace {

constexpr std::string_view kVerifierAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr std::string_view kStateAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

void sha256Digest(const std::uint8_t* bytes, std::size_t count, std::array<std::uint8_t, 32>& digest) {
  unsigned int length = 0;
  if (EVP_Digest(bytes, count, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size()) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

std::string randomString(std::string_view alphabet, std::size_t length) {
  if (alphabet.empty() || alphabet.size() > 256) throw std::invalid_argument("alphabet of 1 to 256 characters");
  // Bytes at or above the largest multiple of the alphabet's size are
  // dropped, so every character is equally likely.
  const unsigned limit = 256 - (256 % alphabet.size());
  std::string out;
  out.reserve(length);
  std::vector<unsigned char> pool(length + 16);
  while (out.size() < length) {
    if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) {
      throw std::runtime_error("no random bytes from the system");
    }
    for (unsigned char byte : pool) {
      if (byte >= limit) continue;
      out.push_back(alphabet[byte % alphabet.size()]);
      if (out.size() == length) break;
    }
  }
  return out;
}

std::string makeCodeVerifier() { return randomString(kVerifierAlphabet, 128); }

std::string makeOAuthState() { return randomString(kStateAlphabet, 32); }

std::string makeCodeChallenge(std::string_view verifier) {
  std::array<std::uint8_t, 32> digest{};
  sha256Digest(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size(), digest);
  // Standard Base64 with its fill, then the URL-safe alphabet without it.
  unsigned char encoded[4 * ((32 + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest.data(), static_cast<int>(digest.size()));
  std::string challenge;
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(encoded[i]);
    if (c == '=') continue;
    challenge.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return challenge;
}

}  // namespace quill
