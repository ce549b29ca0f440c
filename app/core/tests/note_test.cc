// The modes note, message and article from the hot key to the pasted text,
// against the loopback product server, with the pauses between task polls
// in virtual time; and what the user sees when a run fails, is cancelled or
// is replaced by a newer dictation.

#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "quill/core/quill_upload_service.h"
#include "quill/interface/recording_panel_controller.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

class NoteTest : public DictationTest {
 protected:
  // Development: the loopback server's upload addresses are plain http.
  void configureServices(AppState::Services& services) override {
    DictationTest::configureServices(services);
    services.developmentEnvironment = true;
  }

  std::unique_ptr<AppState> signedInIn(SayMode mode) {
    auto state = signedIn();
    state->setSelectedMode(mode);
    return state;
  }

  std::size_t requestsUnder(const std::string& prefix) const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path.starts_with(prefix);
    return count;
  }
  std::size_t polls() const { return requestsUnder("/posts/tasks/"); }

  // The hot key again, until the post was created.
  void stopAndAwaitCreation(std::size_t posts = 1) {
    pressHotKey();
    ASSERT_TRUE(runUntil([&] { return server.quills().size() >= posts; })) << output();
  }
  // Moves virtual time on pause by pause, letting each poll's reply come
  // back, until `done`.
  bool pollUntil(const std::function<bool()>& done, int pauses = 200) {
    for (int i = 0; i < pauses && !done(); ++i) {
      const std::size_t before = polls();
      scheduler.advance(QuillUploadService::kPollInterval);
      scheduler.runUntil([&] { return done() || polls() > before; }, 1s);
      // The reply comes back and the next pause is set.
      scheduler.runUntil([&] { return done(); }, 20ms);
    }
    return done();
  }
  std::vector<platform::AlertRequest> alerts() const {
    std::vector<platform::AlertRequest> shown;
    for (const auto& alert : desktop.alertsShown()) shown.push_back(alert.request);
    return shown;
  }
};

TEST_F(NoteTest, ANoteIsUploadedCreatedPolledFetchedAndPasted) {
  server.setTaskScript({.pendingPolls = 2});
  auto state = signedInIn(SayMode::note);
  startRecording(*state);
  // The upload address is fetched while the user speaks.
  ASSERT_TRUE(runUntil([&] { return state->prefetchedUploadTarget().has_value(); }));
  stopAndAwaitCreation();
  // Another mode chosen while the note polls: the entry stays the note's.
  state->setSelectedMode(SayMode::message);
  EXPECT_TRUE(state->isUploading());
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  EXPECT_FALSE(state->prefetchedUploadTarget());  // taken by the run
  ASSERT_TRUE(pollUntil([&] { return !state->isUploading(); })) << output();
  EXPECT_EQ(polls(), 3u);

  // The prefetched address served the run: one address request in all.
  EXPECT_EQ(server.requests("/posts/generate-upload-url").size(), 1u);
  const auto quill = server.quills().at(0);
  EXPECT_EQ(quill.style, "NOTE");
  EXPECT_EQ(quill.keyboardLocale, "en_US");
  EXPECT_EQ(quill.audio, platform::sim::kSimulatedRecording);
  EXPECT_TRUE(dictations().empty());
  for (const auto& request : server.requests()) {
    if (request.method == "PUT") {
      EXPECT_FALSE(request.header("Authorization"));
    }
  }

  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_EQ(desktop.keyboard().postedChords(), std::vector<platform::KeyCombination>{platform::chord::paste});
  ASSERT_EQ(state->historyItems().size(), 1u);
  EXPECT_EQ(state->historyItems()[0].mode, "note");
  EXPECT_TRUE(alerts().empty());
  EXPECT_FALSE(recordingPanel(*state)->isVisible());
  EXPECT_TRUE(printed("⏱ [Latency] Note ready in ")) << output();
}

TEST_F(NoteTest, ARunThatStartsBeforeThePrefetchEndedAsksForItsOwnAddress) {
  server.setTaskScript({.pendingPolls = 0});
  server.setPostParagraphs({}, {"Dear Sam,", "see you at ten."});
  server.adjustNext("/posts/generate-upload-url", [](const auto&, auto& response) { response.stallBeforeHead = 30s; });
  auto state = signedInIn(SayMode::message);
  startRecording(*state);
  ASSERT_TRUE(runUntil([&] { return server.requests("/posts/generate-upload-url").size() == 1; }));
  stopAndAwaitCreation();
  ASSERT_TRUE(pollUntil([&] { return !state->isUploading(); })) << output();
  server.server().releaseStalls();
  scheduler.advance(200ms);

  EXPECT_EQ(server.requests("/posts/generate-upload-url").size(), 2u);
  EXPECT_EQ(server.quills().at(0).style, "MESSAGE");
  EXPECT_EQ(editorText(), "Dear team, Dear Sam,\n\nsee you at ten.");
}

// Escape or a new recording while a run is under way: the run stops, and
// nothing of it reaches the user or the newer dictation, not even a reply
// that was already on its way.
TEST_F(NoteTest, ACancelledOrSupersededRunPastesNothing) {
  enum class When { escapeWhilePolling, escapeWhileFetching, newRecordingWhilePolling };
  for (When when : {When::escapeWhilePolling, When::escapeWhileFetching, When::newRecordingWhilePolling}) {
    SCOPED_TRACE(static_cast<int>(when));
    forgetSession();
    desktop.accessibility().setText(kEditor, "body", "Dear team, ", {11, 0});
    auto state = signedInIn(SayMode::article);
    const std::size_t postsBefore = server.quills().size();
    server.setTaskScript({.pendingPolls = when == When::escapeWhileFetching ? 0 : 3});
    startRecording(*state);
    stopAndAwaitCreation(postsBefore + 1);
    const std::string post = server.quills().back().postId;
    if (when == When::escapeWhileFetching) {
      server.adjustNext("/posts/" + post, [](const auto&, auto& response) { response.stallBeforeHead = 30s; });
      ASSERT_TRUE(pollUntil([&] { return !server.requests("/posts/" + post).empty(); }));
    } else {
      ASSERT_TRUE(pollUntil([&] { return polls() >= 2; }));
    }
    const std::size_t pollsAtCancel = polls();

    if (when == When::newRecordingWhilePolling) {
      startRecording(*state);
      ASSERT_TRUE(state->isRecording());
    } else {
      pressEscape();
      ASSERT_TRUE(runUntil([&] { return !state->isUploading(); }));
    }
    server.server().releaseStalls();
    scheduler.runUntil([] { return false; }, 200ms);
    scheduler.advance(200s);
    scheduler.runUntilIdle();

    EXPECT_EQ(polls(), pollsAtCancel);
    EXPECT_EQ(editorText(), "Dear team, ");
    EXPECT_TRUE(desktop.keyboard().postedChords().empty());
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(state->historyItems().empty());
    EXPECT_FALSE(state->showingTranscriptionResult());
    if (when != When::newRecordingWhilePolling) {
      EXPECT_FALSE(recordingPanel(*state)->isVisible());
      continue;
    }
    // The newer dictation goes its own way to the end.
    EXPECT_TRUE(state->isRecording());
    server.setTaskScript({.pendingPolls = 0});
    stopAndAwaitCreation(postsBefore + 2);
    ASSERT_TRUE(pollUntil([&] { return !state->isUploading(); })) << output();
    scheduler.advance(200ms);
    EXPECT_EQ(editorText(), "Dear team, Hello world");
    EXPECT_EQ(state->historyItems().size(), 1u);
    EXPECT_EQ(desktop.keyboard().postedChords().size(), 1u);
  }
}

TEST_F(NoteTest, AFailedRunShowsTheModesAlert) {
  struct Case {
    const char* name;
    SayMode mode;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Case> cases{
      {"task failed with a reason", SayMode::note,
       [&] { server.setTaskScript({.pendingPolls = 0, .finalStatus = "failed", .data = R"({"error":"Too quiet."})"}); },
       "Too quiet."},
      {"creation rejected", SayMode::message,
       [&] { server.failNext("/posts", 422, R"({"message":"bad style"})"); },
       "Your recording couldn't be processed. Please try again."},
      {"no post in the finished task", SayMode::article,
       [&] { server.setTaskScript({.pendingPolls = 0, .data = ""}); },
       "Your quill was created but couldn't be loaded. It's in your library."},
      {"upload refused", SayMode::note,
       [&] { server.adjustNext("/posts/generate-upload-url", [](const auto&, auto& response) {
               response.setBody(R"({"url":"http://uploads.example.com/x","timestamp":1,"filename":"f"})",
                                "application/json");
             }); },
       "Your recording couldn't be uploaded. Please check your connection and try again."},
      {"connection dropped during the upload", SayMode::note,
       [&] {
         server.adjustNext("/posts/generate-upload-url", [&](const auto&, auto& response) {
           response.setBody(R"({"url":")" + server.baseUrl() + R"(/uploads/dropped","timestamp":1,"filename":"f"})",
                            "application/json");
         });
         server.adjustNext("/uploads/dropped", [](const auto&, auto& response) { response.dropConnection = true; });
       },
       "The network connection was lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetSession();
    desktop.accessibility().setText(kEditor, "body", "Dear team, ", {11, 0});
    server.setTaskScript({});
    c.arrange();
    auto state = signedInIn(c.mode);
    const std::size_t alertsBefore = desktop.alertsShown().size();
    startRecording(*state);
    ASSERT_TRUE(runUntil([&] { return state->prefetchedUploadTarget().has_value(); }));
    pressHotKey();
    ASSERT_TRUE(pollUntil([&] { return alerts().size() > alertsBefore && !state->isUploading(); })) << output();

    const auto shown = alerts();
    ASSERT_EQ(shown.size(), alertsBefore + 1) << output();
    EXPECT_EQ(shown.back().title, std::string(titleOf(c.mode)) + " failed");
    EXPECT_EQ(shown.back().message, c.message);
    EXPECT_EQ(client->captured().back(), "Network Error");
    scheduler.advance(1s);
    EXPECT_EQ(editorText(), "Dear team, ");
    EXPECT_FALSE(recordingPanel(*state)->isVisible());
  }
}

}  // namespace
}  // namespace quill::test
