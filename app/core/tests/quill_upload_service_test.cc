// The post pipeline's requests against the loopback product server, with
// the pauses between task polls in virtual time.

#include "quill/core/quill_upload_service.h"

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "testing/product_server.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using UploadErrorKind = QuillUploadError::Kind;
template <class T>
using Outcome = std::optional<base::Result<T, QuillUploadError>>;

// The service's queue: the scheduler, counting the pauses the service sets
// between two polls. A poll's reply, once handled, sets the next pause (or
// ends the wait), so a test waits for that before it moves time on again.
class PauseCountingQueue final : public base::Executor {
 public:
  explicit PauseCountingQueue(base::ManualScheduler& scheduler) : scheduler_(scheduler) {}
  void async(base::Task task) override { scheduler_.async(std::move(task)); }
  base::TaskHandle asyncAfter(base::Duration delay, base::Task task) override {
    // The requests' own time-outs go through here too, with other delays.
    if (delay == QuillUploadService::kPollInterval) ++pauses_;
    return scheduler_.asyncAfter(delay, std::move(task));
  }
  bool isCurrent() const override { return scheduler_.isCurrent(); }
  std::size_t pauses() const { return pauses_; }

 private:
  base::ManualScheduler& scheduler_;
  std::atomic<std::size_t> pauses_{0};
};

class QuillUploadServiceTest : public ::testing::Test {
 protected:
  ~QuillUploadServiceTest() override { http.shutdown(); }

  std::shared_ptr<QuillUploadService> makeService(bool development = true) {
    return std::make_shared<QuillUploadService>(QuillUploadService::Options{
        .session = &session,
        .queue = &queue,
        .clock = &scheduler,
        .apiBaseURL = server.baseUrl(),
        .developmentEnvironment = development,
        .tokenProvider = [this](auto answer) { scheduler.async([this, answer] { answer(token); }); },
    });
  }

  // Runs the queue until `done`, waiting for the loopback server's replies
  // as long as a loaded machine may take.
  bool until(const std::function<bool()>& done) { return scheduler.runUntil(done, 60s); }

  template <class T>
  QuillUploadService::Completion<T> into(Outcome<T>& outcome) {
    return [&outcome](base::Result<T, QuillUploadError> result) { outcome = std::move(result); };
  }
  template <class T>
  const base::Result<T, QuillUploadError>& await(const Outcome<T>& outcome) {
    EXPECT_TRUE(until([&] { return outcome.has_value(); }));
    return *outcome;
  }

  // An uploaded recording: the address, and the file put there.
  UploadTarget uploaded(QuillUploadService& service) {
    Outcome<UploadTarget> target;
    service.requestUploadTarget(*token, into(target));
    const UploadTarget got = await(target).value();
    Outcome<void> put;
    service.uploadAudio(recording, got.url, into(put));
    EXPECT_TRUE(await(put).ok());
    return got;
  }
  std::string createdTask(QuillUploadService& service) {
    const UploadTarget target = uploaded(service);
    Outcome<std::string> task;
    service.createQuill(target.filename, target.timestamp, SayMode::note, "de_CH", *token, into(task));
    return await(task).value();
  }

  std::size_t polls() const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path.starts_with("/posts/tasks/");
    return count;
  }
  // Lets the pending pause pass (or what is left of it): its poll goes out
  // and its reply comes back and is handled, setting the next pause unless
  // the wait ended.
  void nextPoll(const std::function<bool()>& ended, base::Duration rest = QuillUploadService::kPollInterval) {
    const std::size_t polled = polls();
    const std::size_t paused = queue.pauses();
    scheduler.advance(rest);
    if (ended()) return;  // the deadline came: no poll
    ASSERT_TRUE(until([&] { return ended() || queue.pauses() > paused; }));
    EXPECT_EQ(polls(), polled + 1);
  }

  base::ManualScheduler scheduler;
  PauseCountingQueue queue{scheduler};
  qmtest::ProductServer server;
  base::HttpClient http;
  NetworkSession session{{.http = &http}};
  std::optional<std::string> token = server.issueTokens().accessToken;
  qmtest::TempDir dir;
  std::filesystem::path recording = dir.write("sayline-last-recording.m4a", "m4a audio bytes");
};

TEST_F(QuillUploadServiceTest, ARunSpeaksTheServersRequestsInOrder) {
  auto service = makeService();
  const UploadTarget target = uploaded(*service);
  Outcome<std::string> task;
  service->createQuill(target.filename, target.timestamp, SayMode::message, std::nullopt, *token, into(task));
  const std::string taskId = await(task).value();
  Outcome<std::string> postId;
  service->waitForTask(taskId, *token, into(postId));
  while (!postId) nextPoll([&] { return postId.has_value(); });
  Outcome<std::string> text;
  service->fetchPost(await(postId).value(), *token, into(text));
  EXPECT_EQ(await(text).value(), "Hello world");

  const auto address = server.requests("/posts/generate-upload-url").at(0);
  EXPECT_EQ(address.method, "POST");
  EXPECT_EQ(address.header("Authorization"), "Bearer " + *token);
  EXPECT_EQ(address.header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(address.body), nlohmann::json({{"filename", "recording.m4a"}}));
  // The audio goes to the signed address as it is, without the token.
  const auto put = server.requests("/uploads/" + target.filename).at(0);
  EXPECT_EQ(put.method, "PUT");
  EXPECT_FALSE(put.header("Authorization"));
  EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(put.body, "m4a audio bytes");
  // Without a keyboard locale the post is created with "en-US".
  const auto quill = server.quills().at(0);
  EXPECT_EQ(quill.style, "MESSAGE");
  EXPECT_EQ(quill.source, "DESKTOP");
  EXPECT_EQ(quill.keyboardLocale, "en-US");
  EXPECT_EQ(quill.filename, target.filename);
  EXPECT_EQ(quill.timestamp, target.timestamp);
  EXPECT_EQ(quill.audio, "m4a audio bytes");
  for (const auto& request : server.requests()) {
    if (request.path.starts_with("/posts")) {
      EXPECT_EQ(request.header("Authorization"), "Bearer " + *token);
    }
  }
}

// The first poll comes 1.5 s after the start; polls that fail in transport
// or with 500 are ignored, as is any status but "completed" and "failed".
// The next pause starts when a reply has come back, however late it comes.
TEST_F(QuillUploadServiceTest, PollsEveryPauseAndIgnoresFailedPolls) {
  auto service = makeService();
  server.setTaskScript({.pendingPolls = 2, .pendingStatus = "queued"});
  const std::string taskId = createdTask(*service);
  const std::string path = "/posts/tasks/" + taskId;
  // As on a loaded machine, the first reply is slow to come.
  server.adjustNext(path, [](const auto&, auto& response) { response.stallBeforeHead = 300ms; });
  server.failNext(path, 500, R"({"message":"busy"})");
  server.adjustNext(path, [](const auto&, auto& response) { response.dropConnection = true; });
  server.failNext(path, 200, "not json");

  Outcome<std::string> postId;
  const auto start = scheduler.elapsed();
  service->waitForTask(taskId, *token, into(postId));
  scheduler.advance(QuillUploadService::kPollInterval - 1ms);
  scheduler.runUntilIdle();
  EXPECT_EQ(polls(), 0u);
  nextPoll([&] { return postId.has_value(); }, 1ms);
  while (!postId) nextPoll([&] { return postId.has_value(); });

  EXPECT_EQ(await(postId).value(), "post-" + std::to_string(std::stoi(taskId.substr(5))));
  // "queued" (late), 500, dropped (served: "queued"), not JSON, "completed".
  EXPECT_EQ(polls(), 5u);
  EXPECT_EQ(scheduler.elapsed() - start, 5 * QuillUploadService::kPollInterval);
}

TEST_F(QuillUploadServiceTest, AfterThreeMinutesOfPollingTheWaitTimesOut) {
  auto service = makeService();
  server.setTaskScript({.pendingPolls = 100000});
  const std::string taskId = createdTask(*service);
  Outcome<std::string> postId;
  const auto start = scheduler.elapsed();
  service->waitForTask(taskId, *token, into(postId));
  while (!postId) nextPoll([&] { return postId.has_value(); });

  ASSERT_FALSE(postId->ok());
  EXPECT_EQ(postId->error().kind, UploadErrorKind::timedOut);
  EXPECT_EQ(postId->error().errorDescription(),
            "This is taking longer than expected. Your quill may still appear in your library shortly.");
  EXPECT_EQ(scheduler.elapsed() - start, std::chrono::seconds(180));
  // No poll starts at or after the deadline: the last one is at 178.5 s.
  EXPECT_EQ(polls(), 119u);
}

TEST_F(QuillUploadServiceTest, HowATaskEnds) {
  struct Case {
    const char* name;
    std::string status;
    std::optional<std::string> data;
    UploadErrorKind kind;
    std::string description;
  };
  const std::string generic = QuillUploadError::kGenericDescription;
  const std::string unavailable = "Your quill was created but couldn't be loaded. It's in your library.";
  const std::vector<Case> cases{
      {"completed without data", "completed", "", UploadErrorKind::postUnavailable, unavailable},
      {"completed without postId", "completed", "{}", UploadErrorKind::postUnavailable, unavailable},
      {"completed with a null postId", "completed", R"({"postId":null})", UploadErrorKind::postUnavailable, unavailable},
      {"failed with a reason", "failed", R"({"error":"The recording was silent."})", UploadErrorKind::processingFailed,
       "The recording was silent."},
      {"failed without data", "failed", "", UploadErrorKind::processingFailed, generic},
      {"failed without error", "failed", R"({"postId":"p"})", UploadErrorKind::processingFailed, generic},
  };
  auto service = makeService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setTaskScript({.pendingPolls = 0, .finalStatus = c.status, .data = c.data});
    Outcome<std::string> postId;
    service->waitForTask(createdTask(*service), *token, into(postId));
    while (!postId) nextPoll([&] { return postId.has_value(); });
    ASSERT_FALSE(postId->ok());
    EXPECT_EQ(postId->error().kind, c.kind);
    EXPECT_EQ(postId->error().errorDescription(), c.description);
  }
}

TEST_F(QuillUploadServiceTest, ThePostsTextIsItsFirstNonEmptyListOfParagraphs) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<std::string> text;  // nullopt: postUnavailable
  };
  const std::vector<Case> cases{
      {"paragraphs", R"({"paragraphs":["One.","Two."],"grammarParagraphs":["G."]})", "One.\n\nTwo."},
      {"empty paragraphs, two grammar paragraphs", R"({"paragraphs":[],"grammarParagraphs":["A.","B."]})",
       "A.\n\nB."},
      {"null paragraphs", R"({"paragraphs":null,"grammarParagraphs":["A."]})", "A."},
      {"never the mimic paragraphs", R"({"paragraphs":[],"mimicParagraphs":["M."]})", std::nullopt},
      {"no paragraphs at all", R"({"id":"x"})", std::nullopt},
  };
  auto service = makeService();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.addPost("p1", c.json);
    Outcome<std::string> text;
    service->fetchPost("p1", *token, into(text));
    await(text);
    if (c.text) {
      ASSERT_TRUE(text->ok()) << text->error().detail;
      EXPECT_EQ(text->value(), *c.text);
    } else {
      ASSERT_FALSE(text->ok());
      EXPECT_EQ(text->error().kind, UploadErrorKind::postUnavailable);
    }
  }
  Outcome<std::string> missing;
  service->fetchPost("nowhere", *token, into(missing));
  EXPECT_EQ(await(missing).error().kind, UploadErrorKind::postUnavailable);
  EXPECT_EQ(missing->error().status, 404);
  server.addPost("p2", R"({"paragraphs":"not a list"})");
  Outcome<std::string> malformed;
  service->fetchPost("p2", *token, into(malformed));
  EXPECT_EQ(await(malformed).error().kind, UploadErrorKind::decoding);
  EXPECT_EQ(malformed->error().errorDescription(), std::nullopt);
}

TEST_F(QuillUploadServiceTest, RejectedRequestsNameTheirStep) {
  auto service = makeService();
  server.failNext("/posts/generate-upload-url", 503, "down", "text/plain");
  Outcome<UploadTarget> target;
  service->requestUploadTarget(*token, into(target));
  EXPECT_EQ(await(target).error().kind, UploadErrorKind::uploadURLFailed);
  EXPECT_EQ(target->error().status, 503);
  EXPECT_EQ(target->error().errorDescription(),
            "Your recording couldn't be uploaded. Please check your connection and try again.");

  // A creation rejected with 422 and a JSON body: the generic text.
  const UploadTarget uploadedTarget = uploaded(*service);
  server.failNext("/posts", 422, R"({"message":["style must be one of NOTE, MESSAGE, ARTICLE"]})");
  Outcome<std::string> task;
  service->createQuill(uploadedTarget.filename, uploadedTarget.timestamp, SayMode::article, "en_GB", *token,
                       into(task));
  ASSERT_FALSE(await(task).ok());
  EXPECT_EQ(task->error().kind, UploadErrorKind::createFailed);
  EXPECT_EQ(task->error().status, 422);
  EXPECT_EQ(task->error().body, R"({"message":["style must be one of NOTE, MESSAGE, ARTICLE"]})");
  EXPECT_EQ(task->error().errorDescription(), "Your recording couldn't be processed. Please try again.");

  // Modes that make no post are refused before any request.
  const auto before = server.server().requestCount();
  for (SayMode mode : {SayMode::dictation, SayMode::ultra}) {
    Outcome<std::string> refused;
    service->createQuill("f", 1, mode, std::nullopt, *token, into(refused));
    EXPECT_EQ(await(refused).error().kind, UploadErrorKind::postUnavailable);
  }
  EXPECT_EQ(server.server().requestCount(), before);
}

// The audio goes only to https, or in development to loopback http, and
// never follows a redirect onto the other scheme.
TEST_F(QuillUploadServiceTest, TheAudioGoesOnlyToASecureUploadAddress) {
  const std::string loopback = server.server().url("/uploads/x?signature=s");
  struct Case {
    std::string url;
    bool development;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"https://uploads.example.com/a?X-Signature=1", false, true},
      {"HTTPS://uploads.example.com/a", false, true},
      {loopback, true, true},
      {"http://localhost:9/a", true, true},
      {loopback, false, false},
      {"http://uploads.example.com/a", true, false},
      {"http://127.0.0.1.uploads.example.com/a", true, false},
      {"ftp://127.0.0.1/a", true, false},
      {"file:///etc/passwd", true, false},
      {"https://uploads.example.com/a b", true, false},
      {"https://", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeService(c.development)->acceptsUploadAddress(c.url), c.accepted) << c.url << " " << c.development;
  }

  auto production = makeService(false);
  Outcome<void> refused;
  production->uploadAudio(recording, loopback, into(refused));
  ASSERT_FALSE(await(refused).ok());
  EXPECT_EQ(refused->error().kind, UploadErrorKind::audioUploadFailed);
  EXPECT_EQ(refused->error().status, -1);
  EXPECT_EQ(server.server().requestCount(), 0u);

  server.server().redirect("/moved", "https://127.0.0.1:" + std::to_string(server.server().port()) + "/uploads/x", 307);
  auto development = makeService();
  Outcome<void> redirected;
  development->uploadAudio(recording, server.server().url("/moved"), into(redirected));
  ASSERT_FALSE(await(redirected).ok());
  EXPECT_EQ(redirected->error().kind, UploadErrorKind::transport);
  EXPECT_EQ(server.server().requestCount(), 1u);

  Outcome<void> unreadable;
  development->uploadAudio(dir / "missing.m4a", loopback, into(unreadable));
  EXPECT_EQ(await(unreadable).error().kind, UploadErrorKind::unreadableRecording);
}

TEST_F(QuillUploadServiceTest, PrefetchAnswersATargetOrNothing) {
  auto service = makeService();
  std::optional<std::optional<UploadTarget>> prefetched;
  service->prefetchUploadTarget([&](std::optional<UploadTarget> target) { prefetched = std::move(target); });
  ASSERT_TRUE(until([&] { return prefetched.has_value(); }));
  ASSERT_TRUE(prefetched->has_value());
  EXPECT_TRUE((*prefetched)->url.starts_with(server.server().url("/uploads/")));

  server.failNext("/posts/generate-upload-url", 500);
  prefetched.reset();
  service->prefetchUploadTarget([&](std::optional<UploadTarget> target) { prefetched = std::move(target); });
  ASSERT_TRUE(until([&] { return prefetched.has_value(); }));
  EXPECT_FALSE(prefetched->has_value());

  token.reset();
  prefetched.reset();
  const auto before = server.server().requestCount();
  service->prefetchUploadTarget([&](std::optional<UploadTarget> target) { prefetched = std::move(target); });
  ASSERT_TRUE(until([&] { return prefetched.has_value(); }));
  EXPECT_FALSE(prefetched->has_value());
  EXPECT_EQ(server.server().requestCount(), before);
}

TEST_F(QuillUploadServiceTest, ACancelledWaitPollsNoMoreAndNeverAnswers) {
  auto service = makeService();
  server.setTaskScript({.pendingPolls = 100000});
  Outcome<std::string> postId;
  auto call = service->waitForTask(createdTask(*service), *token, into(postId));
  nextPoll([&] { return postId.has_value(); });
  nextPoll([&] { return postId.has_value(); });
  call.cancel();
  scheduler.advance(200s);
  scheduler.runUntilIdle();
  EXPECT_EQ(polls(), 2u);
  EXPECT_FALSE(postId.has_value());

  // A service that is gone ends its work silently too.
  Outcome<std::string> orphan;
  service->waitForTask("task-x", *token, into(orphan));
  service.reset();
  scheduler.advance(10s);
  EXPECT_FALSE(orphan.has_value());
}

}  // namespace
}  // namespace quill
