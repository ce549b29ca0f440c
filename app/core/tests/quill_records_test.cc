// The post pipeline's records as the server writes and reads them, and the
// texts its errors show.

#include "quill/core/quill_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quill/core/post_summary.h"
#include "quill/core/quill_upload_error.h"

namespace quill {
namespace {

TEST(QuillRecords, UploadTargetNeedsEveryKeyWithItsType) {
  auto target = UploadTarget::fromJson(
      R"({"url":"https://u.example/a?sig=1","timestamp":1765432100123,"filename":"f.m4a","extra":true})");
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(*target, (UploadTarget{"https://u.example/a?sig=1", 1765432100123.0, "f.m4a"}));
  for (const char* json : {R"({"timestamp":1,"filename":"f"})", R"({"url":"u","timestamp":"1","filename":"f"})",
                           R"({"url":"u","timestamp":1,"filename":null})", "[]", "not json"}) {
    EXPECT_FALSE(UploadTarget::fromJson(json).ok()) << json;
  }
}

TEST(QuillRecords, RequestsAreWrittenWithTheirExactKeys) {
  EXPECT_EQ(uploadURLRequestJson(), R"({"filename":"recording.m4a"})");
  const CreateQuillRequest request{
      .filename = "f.m4a", .timestamp = 1765432100.125, .keyboardLocale = "fr_CH", .style = "NOTE"};
  EXPECT_EQ(nlohmann::json::parse(request.toJson()),
            nlohmann::json({{"filename", "f.m4a"},
                            {"timestamp", 1765432100.125},
                            {"keyboardLocale", "fr_CH"},
                            {"style", "NOTE"},
                            {"source", "DESKTOP"}}));
  const std::vector<std::pair<SayMode, std::optional<std::string>>> styles{{SayMode::note, "NOTE"},
                                                                           {SayMode::message, "MESSAGE"},
                                                                           {SayMode::article, "ARTICLE"},
                                                                           {SayMode::dictation, std::nullopt},
                                                                           {SayMode::ultra, std::nullopt}};
  for (const auto& [mode, style] : styles) EXPECT_EQ(CreateQuillRequest::styleOf(mode), style) << toString(mode);
}

TEST(QuillRecords, RepliesDecodeOptionalMembersAsAbsentWhenNull) {
  EXPECT_EQ(taskIdFromJson(R"({"taskId":"t1"})").valueOr(""), "t1");
  EXPECT_FALSE(taskIdFromJson(R"({"taskId":7})").ok());

  auto task = TaskResponse::fromJson(R"({"id":"t","status":"completed","data":{"postId":"p","error":null}})");
  ASSERT_TRUE(task.ok());
  EXPECT_EQ(*task, (TaskResponse{"t", "completed", TaskResponse::TaskData{"p", std::nullopt}}));
  EXPECT_EQ(TaskResponse::fromJson(R"({"id":"t","status":"processing","data":null})")->data, std::nullopt);
  for (const char* json : {R"({"status":"completed"})", R"({"id":"t","status":"failed","data":"oops"})",
                           R"({"id":"t","status":"failed","data":{"error":3}})"}) {
    EXPECT_FALSE(TaskResponse::fromJson(json).ok()) << json;
  }

  EXPECT_FALSE(PostResponse::fromJson(R"({"grammarParagraphs":["a",1]})").ok());
  EXPECT_EQ(PostResponse::fromJson(R"({"paragraphs":["Only."]})")->text(), "Only.");

  EXPECT_EQ(PostSummary::fromJson(R"({"id":"p","summary":["Budget agreed","Ship on Friday"]})")->summary,
            (std::vector<std::string>{"Budget agreed", "Ship on Friday"}));
  EXPECT_EQ(PostSummary::fromJson(R"({"summary":null})")->summary, std::nullopt);
  EXPECT_FALSE(PostSummary::fromJson(R"({"summary":"one line"})").ok());
}

TEST(QuillRecords, IdsStayOnePathSegment) {
  EXPECT_EQ(taskPath("task-1_a.b~c"), "/posts/tasks/task-1_a.b~c");
  EXPECT_EQ(postPath("../users/me?x=1#f"), "/posts/..%2Fusers%2Fme%3Fx%3D1%23f");
  EXPECT_EQ(postPath(".."), "/posts/%2E%2E");
  EXPECT_EQ(postPath("caf\xC3\xA9 1"), "/posts/caf%C3%A9%201");
}

TEST(QuillRecords, EachErrorTellsTheUserWhatHappened) {
  using Kind = QuillUploadError::Kind;
  const std::string uploadText = "Your recording couldn't be uploaded. Please check your connection and try again.";
  const std::string generic = "Your recording couldn't be processed. Please try again.";
  const std::vector<std::pair<Kind, std::optional<std::string>>> table{
      {Kind::uploadURLFailed, uploadText},
      {Kind::audioUploadFailed, uploadText},
      {Kind::createFailed, generic},
      {Kind::processingFailed, generic},
      {Kind::notAuthenticated, "You need to be signed in to use this mode."},
      {Kind::timedOut, "This is taking longer than expected. Your quill may still appear in your library shortly."},
      {Kind::postUnavailable, "Your quill was created but couldn't be loaded. It's in your library."},
      {Kind::transport, std::nullopt},
      {Kind::decoding, std::nullopt},
      {Kind::unreadableRecording, std::nullopt},
  };
  for (const auto& [kind, text] : table) {
    EXPECT_EQ(QuillUploadError::of(kind, 500, "detail").errorDescription(), text) << static_cast<int>(kind);
  }
  QuillUploadError failed = QuillUploadError::of(Kind::processingFailed);
  failed.reason = "Too quiet to transcribe.";
  EXPECT_EQ(failed.errorDescription(), "Too quiet to transcribe.");
  EXPECT_EQ(QuillUploadError::of(Kind::transport, -1, "timedOut: no answer").describe(), "timedOut: no answer");
}

}  // namespace
}  // namespace quill
