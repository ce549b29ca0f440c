#include "base/http_multipart_form.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "testing/temp_dir.h"

namespace base {
namespace {

using namespace std::string_literals;

TEST(HttpMultipartFormTest, EncodesFieldsAndFilesByteForByte) {
  qmtest::TempDir dir;
  auto file = dir.write("rec.m4a", std::string("A\0B\r\n", 5));
  HttpMultipartForm form("B0UND");
  form.addField("fullText", "line 1\r\nline 2").addField("selection", "").addFile("file", file, "rec.m4a", "audio/m4a");

  auto body = form.encode();
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, "--B0UND\r\n"
                               "Content-Disposition: form-data; name=\"fullText\"\r\n"
                               "\r\n"
                               "line 1\r\nline 2\r\n"
                               "--B0UND\r\n"
                               "Content-Disposition: form-data; name=\"selection\"\r\n"
                               "\r\n"
                               "\r\n"
                               "--B0UND\r\n"
                               "Content-Disposition: form-data; name=\"file\"; filename=\"rec.m4a\"\r\n"
                               "Content-Type: audio/m4a\r\n"
                               "\r\n"
                               "A\0B\r\n\r\n"
                               "--B0UND--\r\n"s);
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B0UND");
}

TEST(HttpMultipartFormTest, QuotesInNamesCannotBreakTheHeader) {
  HttpMultipartForm form("b");
  form.addFile("f\"x", "/dev/null", "evil\"; name=\"other\r\nX: y", "");
  EXPECT_EQ(form.partHead(form.parts()[0]),
            "--b\r\nContent-Disposition: form-data; name=\"f%22x\"; "
            "filename=\"evil%22; name=%22other%0D%0AX: y\"\r\n\r\n");
}

TEST(HttpMultipartFormTest, Boundaries) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    HttpMultipartForm form;
    EXPECT_EQ(form.boundary().size(), 40u);
    EXPECT_TRUE(HttpMultipartForm::isValidBoundary(form.boundary()));
    seen.insert(form.boundary());
  }
  EXPECT_EQ(seen.size(), 8u);
  for (std::string bad : std::vector<std::string>{"", "ends in space ", "has\"quote", "line\r\nbreak", std::string(71, 'a')}) {
    EXPECT_THROW(HttpMultipartForm{bad}, std::invalid_argument) << bad;
  }
  EXPECT_NO_THROW(HttpMultipartForm{"3F2504E0-4F89-11D3-9A0C-0305E82C3301"});
}

TEST(HttpMultipartFormTest, MissingFileFailsToEncode) {
  HttpMultipartForm form("b");
  form.addFile("file", "/nonexistent/rec.m4a", "rec.m4a", "audio/m4a");
  EXPECT_FALSE(form.encode().ok());
}

}  // namespace
}  // namespace base
