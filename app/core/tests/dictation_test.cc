// A dictation from the hot key to the pasted text, and what happens to it
// when the server refuses it, the user cancels it, or a newer one replaces it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dictation_fixture.h"
#include "quill/interface/recording_panel_controller.h"
#include "quill/interface/settings_window_controller.h"

namespace quill::test {
namespace {

using namespace std::chrono_literals;

TEST_F(DictationTest, HotKeyRecordsUploadsAndPastesIntoTheFocusedField) {
  auto state = signedIn();
  startRecording(*state);
  EXPECT_EQ(desktop.soundsPlayed(), std::vector<std::string>{"Blow"});
  ASSERT_NE(recordingPanel(*state), nullptr);
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  const auto recordings = desktop.microphone().recordings();
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(recordings[0].path, dir.path() / "sayline-last-recording.m4a");
  EXPECT_EQ(recordings[0].format, (platform::AudioRecordingFormat{16000, 1, 24000}));

  // The level meter follows the microphone every 0.05 s; the clock ticks by the second.
  desktop.microphone().setLevel(-20.0f);
  scheduler.advance(50ms);
  EXPECT_NEAR(state->currentAudioLevel(), 0.1, 1e-6);
  scheduler.advance(950ms);
  EXPECT_DOUBLE_EQ(state->recordingDuration(), 1.0);

  stopAndAwaitReply(*state);
  EXPECT_EQ(desktop.microphone().recordings()[0].state, platform::sim::Recording::State::finished);

  // The form: the text with the caret marker, the keyboard locale, the file.
  const auto upload = dictations().at(0);
  EXPECT_EQ(upload.header("Authorization"), "Bearer " + tokens.accessToken);
  std::vector<std::string> names;
  for (const auto& part : upload.parts) names.push_back(part.name);
  EXPECT_EQ(names, (std::vector<std::string>{"fullText", "selection", "keyboardLocale", "file"}));
  EXPECT_EQ(upload.part("fullText")->content, "Dear team, [_CURSOR_]");
  EXPECT_EQ(upload.part("selection")->content, "");  // a caret: an empty selection, still sent
  EXPECT_EQ(upload.part("keyboardLocale")->content, "en_US");
  EXPECT_EQ(upload.part("file")->fileName, "sayline-last-recording.m4a");
  EXPECT_EQ(upload.part("file")->contentType, "audio/m4a");
  EXPECT_EQ(upload.part("file")->content, platform::sim::kSimulatedRecording);

  // 0.2 s later the text is pasted; 0.5 s after that the clipboard is the user's again.
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_EQ(desktop.clipboard().text(), "Hello world");
  EXPECT_EQ(desktop.keyboard().postedChords(), std::vector<platform::KeyCombination>{platform::chord::paste});
  scheduler.advance(500ms);
  EXPECT_EQ(desktop.clipboard().contents(),
            (platform::PasteboardContents{
                {{std::string(platform::kPlainTextType), "earlier"}, {"text/html", "<b>earlier</b>"}}}));

  ASSERT_EQ(state->historyItems().size(), 1u);
  EXPECT_EQ(state->historyItems()[0].text, "Hello world");
  EXPECT_EQ(state->historyItems()[0].mode, "dictation");
  EXPECT_EQ(state->lifetimeWordsUsed(), 1202);
  EXPECT_EQ(desktop.soundsPlayed(), (std::vector<std::string>{"Blow", "Bottle"}));
  EXPECT_FALSE(recordingPanel(*state)->isVisible());
  EXPECT_TRUE(alertTitles().empty());
  for (const char* line : {"Transcription: Hello world", "⏱ [Latency] Context captured in 0ms",
                           "⏱ [Latency] Text inserted — total 200ms"}) {
    EXPECT_TRUE(printed(line)) << line << "\n" << output();
  }
}

// While the hot key is down, the desktop hands every key to the hot key's
// grab: a paste then would reach no application, so it waits for the release.
TEST_F(DictationTest, ThePasteWaitsForTheHotKeyToGoUp) {
  auto state = signedIn();
  startRecording(*state);
  desktop.keyboard().press(kDefaultShortcut);
  ASSERT_TRUE(runUntil([&] { return dictations().size() == 1u && !state->isUploading(); })) << output();
  scheduler.advance(1s);
  EXPECT_EQ(editorText(), "Dear team, ");
  EXPECT_TRUE(desktop.keyboard().postedChords().empty());

  desktop.keyboard().release(kDefaultShortcut);
  scheduler.runUntilIdle();
  EXPECT_EQ(editorText(), "Dear team, Hello world");
  EXPECT_EQ(desktop.keyboard().postedChords(), std::vector<platform::KeyCombination>{platform::chord::paste});
}

// Capture and its panel never wait for the read of the focused field: here
// the field reports no selection, so the read copies it (0.15 s). A stop
// that comes before the read is back waits for it, and the upload carries
// what the start read.
TEST_F(DictationTest, TheRecordingRunsBeforeTheFieldIsReadAndAnEarlyStopWaitsForTheRead) {
  ASSERT_TRUE(desktop
                  .apply(R"({"accessibility": {"applications": [{"pid": 101, "focused": "body", "children": [
                    {"id": "main", "role": "AXWindow", "attributes": {"AXTitle": "Letter"}, "children": [
                      {"id": "body", "role": "AXTextArea", "attributes": {"AXValue": "Dear team, "},
                       "copyText": "team"}]}]}]}})")
                  .ok());
  auto state = signedIn();
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return state->isRecording(); })) << output();
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  EXPECT_EQ(desktop.microphone().recordings().size(), 1u);
  EXPECT_FALSE(printed("Current keyboard language")) << output();

  pressHotKey();
  scheduler.runUntilIdle();
  EXPECT_FALSE(state->isRecording());
  EXPECT_TRUE(dictations().empty());
  scheduler.advance(150ms);
  ASSERT_TRUE(runUntil([&] { return dictations().size() == 1u && !state->isUploading(); })) << output();
  EXPECT_EQ(dictations()[0].part("fullText")->content, "Dear [_CURSOR_], ");
  EXPECT_EQ(dictations()[0].part("selection")->content, "team");
}

TEST_F(DictationTest, TheKeyboardLocaleIsThatOfTheLayoutInUseWhenTheRecordingStarts) {
  auto state = signedIn();
  desktop.keyboard().switchLayout({"ch(fr)", "fr_CH"});
  EXPECT_EQ(state->currentLocale(), "en_US");  // on a later turn of the main queue
  scheduler.runUntilIdle();
  EXPECT_EQ(state->currentLocale(), "fr_CH");
  EXPECT_TRUE(printed("Locale changed to: fr_CH"));

  startRecording(*state);
  desktop.keyboard().switchLayout({"de", "de_DE"});
  stopAndAwaitReply(*state);
  EXPECT_EQ(dictations().at(0).part("keyboardLocale")->content, "fr_CH");
  EXPECT_EQ(state->currentLocale(), "de_DE");

  // A layout that names no language leaves the user's own locale.
  desktop.keyboard().switchLayout({"brai", ""});
  scheduler.runUntilIdle();
  EXPECT_EQ(state->currentLocale(), "en_US");
}

TEST_F(DictationTest, WithoutAFocusedFieldAtStopTheResultGoesToThePanel) {
  auto state = signedIn();
  state->setUseScreenContext(true);
  startRecording(*state);
  desktop.bringToFront(kBrowser);
  stopAndAwaitReply(*state);
  scheduler.advance(1s);

  EXPECT_EQ(editorText(), "Dear team, ");
  EXPECT_TRUE(desktop.keyboard().postedChords().empty());
  EXPECT_TRUE(state->showingTranscriptionResult());
  EXPECT_EQ(state->transcriptionResult(), "Hello world");
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  EXPECT_TRUE(printed("⏱ [Latency] Auto-insert skipped (no focus at stop) — showed panel"));
  // The browser's focus is no text field, so it has no screen context to send.
  EXPECT_EQ(dictations().at(0).part("screenContext"), nullptr);
  ASSERT_EQ(state->historyItems().size(), 1u);

  // A copy the clipboard refused (another owner kept it) keeps the panel
  // with its text, and the log says so.
  desktop.setFailure(platform::sim::operation::writePasteboard, base::Error{"pasteboard.refused", "kept"});
  EXPECT_FALSE(state->copyResultToPasteboard());
  scheduler.runUntilIdle();
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  EXPECT_TRUE(state->showingTranscriptionResult());
  EXPECT_EQ(state->transcriptionResult(), "Hello world");
  EXPECT_NE(dailyLog().find("[ERROR] ❌ Failed to copy text to pasteboard"), std::string::npos) << dailyLog();

  // Copy puts the result on the clipboard and the panel goes.
  desktop.setFailure(platform::sim::operation::writePasteboard, std::nullopt);
  EXPECT_TRUE(state->copyResultToPasteboard());
  scheduler.runUntilIdle();
  EXPECT_EQ(desktop.clipboard().text(), "Hello world");
  EXPECT_FALSE(recordingPanel(*state)->isVisible());
}

// The clipboard cannot be taken (another application keeps it, while the
// toolkit reads back its own copy): the paste gives the other application's
// text, the dictation never shows in the field, and the result panel holds
// it; nothing claims it was inserted.
TEST_F(DictationTest, APasteNotSeenInTheFieldShowsTheResultPanel) {
  auto state = signedIn();
  desktop.clipboard().refuseWrites(true);
  startRecording(*state);
  stopAndAwaitReply(*state);
  scheduler.advance(200ms);
  EXPECT_EQ(desktop.keyboard().postedChords(), std::vector<platform::KeyCombination>{platform::chord::paste});
  EXPECT_FALSE(state->showingTranscriptionResult());  // still looking for it
  scheduler.advance(ContextService::kPasteSeenLimit);
  scheduler.runUntilIdle();

  EXPECT_EQ(editorText(), "Dear team, earlier");
  EXPECT_TRUE(state->showingTranscriptionResult());
  EXPECT_EQ(state->transcriptionResult(), "Hello world");
  EXPECT_TRUE(recordingPanel(*state)->isVisible());
  EXPECT_FALSE(printed("⏱ [Latency] Text inserted — total")) << output();
  EXPECT_TRUE(printed("⏱ [Latency] Insert failed — total")) << output();
  EXPECT_EQ(desktop.soundsPlayed(), std::vector<std::string>{"Blow"});
}

TEST_F(DictationTest, ScreenContextAndSelectionGoWithTheUpload) {
  auto state = signedIn();
  state->setUseScreenContext(true);
  desktop.accessibility().setText(kEditor, "body", "Dear team, hello", {11, 5});
  startRecording(*state);
  stopAndAwaitReply(*state);

  const auto upload = dictations().at(0);
  EXPECT_EQ(upload.part("fullText")->content, "Dear team, [_CURSOR_]");
  EXPECT_EQ(upload.part("selection")->content, "hello");
  EXPECT_EQ(upload.part("screenContext")->content, "Letter Dear team, hello Draft saved");
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
}

TEST_F(DictationTest, AResultOfOnlyWhiteSpaceIsPastedAsItIsButNotKept) {
  server.setTranscription(" \n ");
  auto state = signedIn();
  startRecording(*state);
  stopAndAwaitReply(*state);
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team,  \n ");
  EXPECT_TRUE(state->historyItems().empty());
  EXPECT_EQ(settings->boolValue(keys::kFirstDictationTracked), true);
}

// Rejections that mean the token is no good: one forced refresh and one
// retry of the very same body; a second rejection ends the session.
TEST_F(DictationTest, AnAuthenticationFailureRefreshesOnceAndRetriesTheSameBody) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const std::vector<Case> cases{
      {"401", 401, R"({"error":"unauthorized"})"},
      {"400 without a body", 400, ""},
      {"400 whose message is no list", 400, R"({"message":"Unauthorized"})"},
  };
  for (const auto& c : cases) {
    for (bool secondRejection : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (secondRejection ? ", rejected again" : ", accepted on retry"));
      forgetSession();
      auto state = signedIn();
      server.failNext("/posts/desktop", c.status, c.body);
      if (secondRejection) server.failNext("/posts/desktop", c.status, c.body);
      const auto alertsBefore = desktop.alertsShown().size();
      startRecording(*state);
      stopAndAwaitReply(*state, 2);
      scheduler.advance(1s);
      scheduler.runUntilIdle();

      const auto uploads = dictations();
      ASSERT_EQ(uploads.size(), 2u);
      EXPECT_EQ(server.requests("/oauth/token").size(), 1u);
      EXPECT_EQ(uploads[0].parts, uploads[1].parts);
      EXPECT_EQ(uploads[0].header("Content-Type"), uploads[1].header("Content-Type"));
      EXPECT_NE(uploads[0].header("Authorization"), uploads[1].header("Authorization"));
      EXPECT_TRUE(printed("🔑 Upload rejected (" + std::to_string(c.status) + ") — refreshing token and retrying"));
      const auto titles = alertTitles();
      const auto shown = std::vector<std::string>(titles.begin() + alertsBefore, titles.end());
      if (secondRejection) {
        EXPECT_TRUE(printed("🔒 Upload still rejected (" + std::to_string(c.status) + ") after refresh"));
        EXPECT_EQ(shown, std::vector<std::string>{"Session expired"});
        EXPECT_FALSE(state->accessToken());
      } else {
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(editorText(), "Dear team, Hello world");
      }
      desktop.accessibility().setText(kEditor, "body", "Dear team, ", {11, 0});
      server.server().clearRequests();
    }
  }
}

// Every other reply: what the user sees and what the console says.
TEST_F(DictationTest, RepliesThatEndTheDictation) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> alert;
    std::optional<std::string> line;
  };
  auto withConstraint = [&](const std::string& names) {
    return R"({"message":[{"property":"file","constraints":{)" + names + R"(}}]})";
  };
  const std::vector<Case> cases{
      {"invalid", 400, withConstraint(R"("invalid":"x","too-big":"y")"), "Dictation failed", std::nullopt},
      {"too big", 400, withConstraint(R"("too-big":"x")"), "Text too long", std::nullopt},
      {"other validation", 400, withConstraint(R"("isDefined":"x")"), "Dictation failed",
       "Unhandled 400 response: "},
      {"201 without usage", 201, R"({"text":"hi"})", "Network failure", "Failed to decode response: "},
      {"201 without a body", 201, "", "Network failure", "Unexpected status code: 201"},
      {"500", 500, "oops", "Network failure", "Upload failed with status code: 500"},
      {"200", 200, R"({"text":"hi","usage":{"lifetime_words_used":1}})", "Network failure",
       "Upload failed with status code: 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetSession();
    auto state = signedIn();
    server.failNext("/posts/desktop", c.status, c.body);
    const auto alertsBefore = desktop.alertsShown().size();
    startRecording(*state);
    stopAndAwaitReply(*state);
    scheduler.advance(1s);

    EXPECT_EQ(dictations().size(), 1u);
    EXPECT_EQ(editorText(), "Dear team, ");
    EXPECT_TRUE(state->historyItems().empty() || state->historyItems()[0].text != "hi");
    const auto titles = alertTitles();
    const auto shown = std::vector<std::string>(titles.begin() + alertsBefore, titles.end());
    EXPECT_EQ(shown, c.alert ? std::vector<std::string>{*c.alert} : std::vector<std::string>{});
    if (c.line) {
      EXPECT_TRUE(printed(*c.line)) << output();
    }
    EXPECT_FALSE(recordingPanel(*state)->isVisible());
    EXPECT_TRUE(state->accessToken());
  }
}

TEST_F(DictationTest, AnUnreachableServerIsANetworkFailure) {
  apiBase = "http://127.0.0.1:1";
  auto state = signedIn();
  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return !alertTitles().empty(); })) << output();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Network failure"});
  EXPECT_TRUE(printed("Upload failed: "));
  EXPECT_FALSE(state->isUploading());
}

// The on-device mode chosen between the stop and the routing: the audio of
// the recording made for the server stays here, and nothing else happens.
TEST_F(DictationTest, SwitchingToTheOnDeviceModeAtTheStopBlocksTheUploadAndSaysNothing) {
  auto state = signedIn();
  startRecording(*state);
  pressHotKey();
  state->setSelectedMode(SayMode::ultra);
  ASSERT_TRUE(runUntil([&] { return printed("🛑 [Ultra] Blocked an upload attempt from a local mode"); })) << output();
  scheduler.advance(1s);
  EXPECT_TRUE(dictations().empty());
  EXPECT_TRUE(server.requests("/posts/generate-upload-url").empty());
  EXPECT_EQ(alertTitles(), std::vector<std::string>{}) << output();
  EXPECT_FALSE(state->isUploading());
}

// Escape, wherever the dictation is: nothing of it reaches the user afterwards.
TEST_F(DictationTest, EscapeCancelsWhileRecordingBetweenStopAndReplyAndDuringTheRefresh) {
  enum class When { recording, awaitingReply, refreshing };
  for (When when : {When::recording, When::awaitingReply, When::refreshing}) {
    SCOPED_TRACE(static_cast<int>(when));
    forgetSession();
    auto state = signedIn();
    if (when == When::refreshing) {
      // The token is due, and the refresh grant hangs until released.
      state->setQmAccessTokenExpiresAt(scheduler.now() + 10s);
      server.adjustNext("/oauth/token", [](const auto&, auto& response) { response.stallBeforeHead = 30s; });
    }
    if (when == When::awaitingReply) {
      server.adjustNext("/posts/desktop", [](const auto&, auto& response) { response.stallBeforeHead = 30s; });
    }
    startRecording(*state);
    if (when != When::recording) {
      pressHotKey();
      const std::string path = when == When::refreshing ? "/oauth/token" : "/posts/desktop";
      ASSERT_TRUE(runUntil([&] { return !server.requests(path).empty(); })) << output();
      ASSERT_TRUE(state->isUploading());
    }
    pressEscape();
    ASSERT_TRUE(runUntil([&] { return !state->isRecording() && !state->isUploading(); }));
    server.server().releaseStalls();
    // Let whatever was under way come back and the delays pass.
    scheduler.runUntil([] { return false; }, 300ms);
    scheduler.advance(2s);
    scheduler.runUntilIdle();

    EXPECT_EQ(editorText(), "Dear team, ");
    EXPECT_TRUE(desktop.keyboard().postedChords().empty());
    EXPECT_TRUE(alertTitles().empty()) << alertTitles().front();
    EXPECT_FALSE(recordingPanel(*state)->isVisible());
    EXPECT_FALSE(state->showingTranscriptionResult());
    EXPECT_TRUE(state->historyItems().empty());
    if (when == When::recording) {
      EXPECT_TRUE(dictations().empty());
      EXPECT_EQ(client->captured().back(), "Recording Cancelled");
    }
    if (when == When::refreshing) {
      EXPECT_TRUE(dictations().empty());
    }
    EXPECT_TRUE(state->accessToken());
  }
}

TEST_F(DictationTest, ANewRecordingSupersedesTheOneStillUploading) {
  auto state = signedIn();
  server.adjustNext("/posts/desktop", [](const auto&, auto& response) { response.stallBeforeHead = 30s; });
  startRecording(*state);
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return dictations().size() == 1; }));
  startRecording(*state);  // the hot key again, while the first still uploads
  server.server().releaseStalls();
  scheduler.runUntil([] { return false; }, 300ms);
  scheduler.advance(1s);
  EXPECT_TRUE(state->isRecording());
  EXPECT_EQ(editorText(), "Dear team, ");
  EXPECT_TRUE(alertTitles().empty());

  stopAndAwaitReply(*state, 2);
  scheduler.advance(200ms);
  EXPECT_EQ(editorText(), "Dear team, Hello world");
}

TEST_F(DictationTest, ARecorderThatRefusesToRecordIsShown) {
  auto state = signedIn();
  desktop.setFailure(platform::sim::operation::startRecording, base::Error{"audio.start", "no microphone"});
  pressHotKey();
  ASSERT_TRUE(runUntil([&] { return !alertTitles().empty(); }));
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Couldn't start recording"});
  EXPECT_TRUE(printed("Failed to start recording: no microphone"));
  EXPECT_FALSE(state->isRecording());

  // The next press records once the microphone works again.
  desktop.setFailure(platform::sim::operation::startRecording, std::nullopt);
  startRecording(*state);
}

TEST_F(DictationTest, SignedOutOrWithoutPermissionsNothingRecords) {
  {
    auto state = makeState();
    pressHotKey();
    scheduler.runUntilIdle();
    EXPECT_FALSE(state->isRecording());
    EXPECT_EQ(settingsWindow(*state)->page(), SettingsPage::account);
  }
  auto state = signedIn();
  desktop.setPermission("accessibility", "denied");
  pressHotKey();
  scheduler.runUntilIdle();
  EXPECT_FALSE(state->isRecording());
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Permissions Required"});
  EXPECT_TRUE(desktop.microphone().recordings().empty());
}

}  // namespace
}  // namespace quill::test
