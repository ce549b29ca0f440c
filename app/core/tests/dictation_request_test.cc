// The dictation's multipart body byte for byte, and how each server answer
// reads.

#include "quill/core/dictation_request.h"

#include <gtest/gtest.h>

#include "quill/core/dictation_reply.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

constexpr const char* kBoundary = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

class DictationRequestTest : public ::testing::Test {
 protected:
  DictationRequestInputs inputs() const {
    return {.mode = SayMode::dictation, .recording = recording, .boundary = kBoundary};
  }
  qmtest::TempDir dir;
  std::filesystem::path recording = dir.write("sayline-last-recording.m4a", std::string("AAC\0\r\n--", 8));
};

TEST_F(DictationRequestTest, WithNothingButTheRecordingTheBodyIsTheFilePartAlone) {
  auto body = makeDictationRequestBody(inputs());
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, "--E621E1F8-C36C-495A-93FC-0C247A3E6E5F\r\n"
                   "Content-Disposition: form-data; name=\"file\"; filename=\"sayline-last-recording.m4a\"\r\n"
                   "Content-Type: audio/m4a\r\n"
                   "\r\n" +
                       std::string("AAC\0\r\n--", 8) +
                       "\r\n"
                       "--E621E1F8-C36C-495A-93FC-0C247A3E6E5F--\r\n");
}

TEST_F(DictationRequestTest, TextPartsComeInTheirOrderAndEmptyValuesAreSent) {
  auto in = inputs();
  in.fullText = "a \"quoted\"\r\nline";
  in.selection = "";
  in.screenContext = "screen";
  in.keyboardLocale = "de_CH";
  in.mode = SayMode::note;
  auto body = makeDictationRequestBody(in);
  ASSERT_TRUE(body.ok());
  auto part = [](const std::string& name, const std::string& value) {
    return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
  };
  const std::string texts = part("fullText", "a \"quoted\"\r\nline") + part("selection", "") +
                            part("screenContext", "screen") + part("keyboardLocale", "de_CH") + part("mode", "note");
  EXPECT_EQ(body->substr(0, texts.size()), texts);
  EXPECT_TRUE(body->ends_with(std::string("--") + kBoundary + "--\r\n"));

  const auto request = makeDictationRequest("https://api.example", *body, kBoundary, "tok");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://api.example/posts/desktop");
  EXPECT_EQ(request.timeout, std::chrono::seconds(60));
  EXPECT_EQ(request.headers.get("Content-Type"), std::string("multipart/form-data; boundary=") + kBoundary);
  EXPECT_EQ(request.headers.get("Authorization"), "Bearer tok");
  EXPECT_FALSE(makeDictationRequest("https://api.example", *body, kBoundary, std::nullopt).headers.get("Authorization"));
}

TEST_F(DictationRequestTest, AnUnreadableRecordingFails) {
  auto in = inputs();
  in.recording = dir.path() / "missing.m4a";
  EXPECT_FALSE(makeDictationRequestBody(in).ok());
}

TEST(DictationReplyTest, EveryAnswerHasItsKind) {
  using Kind = DictationReply::Kind;
  auto response = [](int status, std::string body) -> base::HttpResult {
    return base::HttpResponse{.status = status, .body = std::move(body)};
  };
  auto validation = [](const std::string& constraints) {
    return R"({"message":[{"property":"a","constraints":{"x":"y"}},{"property":"b","constraints":{)" + constraints +
           "}}]}";
  };
  const std::vector<std::pair<base::HttpResult, Kind>> table{
      {base::failure(base::HttpError{base::HttpErrorKind::cancelled}), Kind::cancelled},
      {base::failure(base::HttpError{base::HttpErrorKind::timedOut}), Kind::transportError},
      {response(401, R"({"message":[]})"), Kind::authenticationFailure},
      {response(400, ""), Kind::authenticationFailure},
      {response(400, R"({"message":"Unauthorized"})"), Kind::authenticationFailure},
      {response(400, R"({"message":[{"property":"a"}]})"), Kind::authenticationFailure},
      {response(400, validation(R"("too-big":"x","invalid":"y")")), Kind::invalidInput},
      {response(400, validation(R"("too-big":"x")")), Kind::tooBig},
      {response(400, validation(R"("max":"x")")), Kind::rejected},
      {response(201, R"({"text":"hi","usage":{"lifetime_words_used":3}})"), Kind::transcription},
      {response(201, R"({"text":"hi"})"), Kind::undecodable},
      {response(201, R"({"text":"hi","usage":{"lifetime_words_used":"3"}})"), Kind::undecodable},
      {response(201, ""), Kind::emptyCreated},
      {response(200, R"({"text":"hi","usage":{"lifetime_words_used":3}})"), Kind::unexpectedStatus},
      {response(503, "busy"), Kind::unexpectedStatus},
  };
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(DictationReply::classify(table[i].first).kind, table[i].second) << "row " << i;
  }
  const auto transcription = DictationReply::classify(response(201, R"({"text":" hi ","usage":{"lifetime_words_used":3}})"));
  EXPECT_EQ(transcription.transcription, (TranscriptionResponse{" hi ", {3}}));
  EXPECT_EQ(DictationReply::classify(response(400, "\xff")).utf8Body, std::nullopt);
}

}  // namespace
}  // namespace quill
