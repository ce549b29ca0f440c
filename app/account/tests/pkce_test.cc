#include "quill/account/pkce.h"

#include <gtest/gtest.h>

#include <set>

#include "quill/account/oauth_client.h"

namespace quill {
namespace {

TEST(PkceTest, ChallengeMatchesTheS256VectorOfRfc7636AppendixB) {
  EXPECT_EQ(makeCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, Sha256DigestOfKnownInputs) {
  std::array<std::uint8_t, 32> digest{};
  sha256Digest(reinterpret_cast<const std::uint8_t*>("abc"), 3, digest);
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
  sha256Digest(nullptr, 0, digest);  // e3b0c442...b855
  EXPECT_EQ(digest[0], 0xe3);
  EXPECT_EQ(digest[31], 0x55);
}

TEST(PkceTest, VerifierStateAndChallengeHaveTheirLengthAlphabetAndAreFresh) {
  std::set<std::string> verifiers;
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string verifier = makeCodeVerifier();
    ASSERT_EQ(verifier.size(), 128u);
    ASSERT_EQ(verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    seen.insert(verifier.begin(), verifier.end());
    verifiers.insert(verifier);

    const std::string state = makeOAuthState();
    ASSERT_EQ(state.size(), 32u);
    ASSERT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);

    const std::string challenge = makeCodeChallenge(verifier);
    ASSERT_EQ(challenge.size(), 43u);
    ASSERT_EQ(challenge.find_first_of("=+/"), std::string::npos);
  }
  EXPECT_EQ(verifiers.size(), 200u);
  // 25600 draws reach every one of the 66 characters, the last ones included.
  EXPECT_EQ(seen.size(), 66u);
}

TEST(PkceTest, AuthorizationUrlHasTheEightItemsInOrder) {
  EXPECT_EQ(oauth::authorizationURL("https://quillmate.app/login", "S7", "C-_9"),
            "https://quillmate.app/login?from=macosapp&client_id=lyrujexey_nufew_lym"
            "&redirect_uri=quillmate://oauth-callback&response_type=code&scope=user:read"
            "&state=S7&code_challenge=C-_9&code_challenge_method=S256");
  // Values that would change the query's meaning are encoded.
  EXPECT_EQ(oauth::encodeQueryValue("a&b=c d#e+f%"), "a%26b%3Dc%20d%23e%2Bf%25");
}

}  // namespace
}  // namespace quill
