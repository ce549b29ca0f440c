#include "quill/account/authenticated_web_url.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(AuthenticatedWebUrlTest, TokenIsEncodedJoinedAndOnlySentToTheWebSiteOverHttps) {
  struct Case {
    const char* address;
    const char* web;
    std::optional<std::string> token;
    std::optional<std::string> expected;
  };
  const std::string web = "https://quillmate.app";
  const Case cases[] = {
      {"https://quillmate.app/app/quill/p1", "https://quillmate.app", "a/b+c=d&e",
       "https://quillmate.app/app/quill/p1?accessToken=a%2Fb%2Bc%3Dd%26e"},
      {"https://quillmate.app/install-help?x=1", "https://quillmate.app", "t", "https://quillmate.app/install-help?x=1&accessToken=t"},
      {"https://quillmate.app/p#top", "https://quillmate.app", "t", "https://quillmate.app/p?accessToken=t#top"},
      {"https://QuillMate.app:443/p", "https://quillmate.app", "t", "https://QuillMate.app:443/p?accessToken=t"},
      // Without a token the address is unchanged.
      {"https://quillmate.app/p?x=1", "https://quillmate.app", std::nullopt, "https://quillmate.app/p?x=1"},
      // Other origins, plain http and user-info never get the token.
      {"https://evil.test/p", "https://quillmate.app", "t", "https://evil.test/p"},
      {"https://quillmate.app.evil.test/p", "https://quillmate.app", "t", "https://quillmate.app.evil.test/p"},
      {"https://quillmate.app@evil.test/p", "https://quillmate.app", "t", "https://quillmate.app@evil.test/p"},
      {"https://quillmate.app:8443/p", "https://quillmate.app", "t", "https://quillmate.app:8443/p"},
      {"http://quillmate.app/p", "https://quillmate.app", "t", "http://quillmate.app/p"},
      {"http://quillmate.app/p", "http://quillmate.app", "t", "http://quillmate.app/p"},
      // The development web server on this machine.
      {"http://localhost:4200/p", "http://localhost:4200", "t", "http://localhost:4200/p?accessToken=t"},
      // Not an address.
      {"not a url", "https://quillmate.app", "t", std::nullopt},
      {"", "https://quillmate.app", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authenticatedWebURL(c.address, c.token, c.web), c.expected) << c.address;
  }
}

}  // namespace
}  // namespace quill
