#include "base/http_headers.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(HttpHeadersTest, CaseInsensitiveLookupKeepsOrderAndRepeats) {
  HttpHeaders headers{{"Link", "<a>"}, {"Content-Type", "text/html"}, {"link", "<b>"}};
  EXPECT_EQ(headers.get("content-type"), "text/html");
  EXPECT_EQ(headers.get("LINK"), "<a>");
  EXPECT_EQ(headers.getAll("Link"), (std::vector<std::string>{"<a>", "<b>"}));
  EXPECT_FALSE(headers.get("ETag").has_value());

  headers.set("LINK", "<c>");
  EXPECT_EQ(headers.fields(), (std::vector<HttpHeaders::Field>{{"LINK", "<c>"}, {"Content-Type", "text/html"}}));
  headers.set("ETag", "\"v1\"");
  EXPECT_EQ(headers.fields().back(), (HttpHeaders::Field{"ETag", "\"v1\""}));
  EXPECT_EQ(headers.remove("etag"), 1u);
  EXPECT_FALSE(headers.contains("ETag"));
}

}  // namespace
}  // namespace base
