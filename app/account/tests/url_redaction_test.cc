#include "quill/account/url_redaction.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(UrlRedactionTest, SecretValuesAreReplacedAndTheRestKept) {
  struct Case {
    const char* address;
    const char* logged;
  };
  const Case cases[] = {
      {"quillmate://oauth-callback?code=abc&state=xyz",
       "quillmate://oauth-callback?code=<redacted>&state=<redacted>"},
      {"https://w.test/login?from=macosapp&state=S&code_challenge=C&code_challenge_method=S256",
       "https://w.test/login?from=macosapp&state=<redacted>&code_challenge=<redacted>&code_challenge_method=S256"},
      {"https://w.test/p?accessToken=t&x=1#access_token=f&y", "https://w.test/p?accessToken=<redacted>&x=1#access_token=<redacted>&y"},
      {"https://user:pw@proxy.test:3128/a?refresh_token=r", "https://user:<redacted>@proxy.test:3128/a?refresh_token=<redacted>"},
      {"quillmate://refresh-account", "quillmate://refresh-account"},
      {"quillmate://x?code", "quillmate://x?code"},
      {"quillmate://x?codes=1&token=2", "quillmate://x?codes=1&token=<redacted>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactedURL(c.address), c.logged) << c.address;
}

}  // namespace
}  // namespace quill
