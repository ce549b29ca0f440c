#pragma once
// The dictation road end to end on the simulated desktop (an editor in
// front, fixtures/editor_scene.json) against the loopback product server:
// the hot key and Escape are pressed as a user would, the recording is the
// simulated microphone's, the upload goes over real HTTP.

#include <gtest/gtest.h>

#include "../../account/tests/account_fixture.h"
#include "platform/key_combination.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/microphone.h"
#include "quill/core/shortcut_store.h"

namespace quill::test {

class DictationTest : public AccountTest {
 protected:
  static constexpr int kEditor = 101;
  static constexpr int kBrowser = 202;

  void SetUp() override { ASSERT_TRUE(desktop.applyFile("core/tests/fixtures/editor_scene.json").ok()); }

  // Signed in with a token that is good for an hour.
  std::unique_ptr<AppState> signedIn() {
    auto state = makeSignedInState(scheduler.now() + std::chrono::hours(1));
    scheduler.runUntilIdle();
    desktop.clipboard().setContents({{{std::string(platform::kPlainTextType), "earlier"}, {"text/html", "<b>earlier</b>"}}});
    return state;
  }

  void pressHotKey() { desktop.keyboard().type(kDefaultShortcut); }
  void pressEscape() { desktop.keyboard().type({platform::keycode::escape, 0}); }

  // The hot key, until the recording runs.
  void startRecording(AppState& state) {
    pressHotKey();
    ASSERT_TRUE(runUntil([&] { return state.isRecording(); }));
  }
  // The hot key again, until the server has `uploads` dictations and the
  // last reply was handled.
  void stopAndAwaitReply(AppState& state, std::size_t uploads = 1) {
    pressHotKey();
    ASSERT_TRUE(runUntil([&] { return dictations().size() >= uploads; })) << output();
    ASSERT_TRUE(runUntil([&] { return !state.isUploading(); })) << output();
  }

  std::vector<qmtest::ReceivedRequest> dictations() const { return server.requests("/posts/desktop"); }
  std::optional<std::string> editorText() const { return desktop.accessibility().text(kEditor, "body"); }
  std::vector<std::string> alertTitles() const {
    std::vector<std::string> titles;
    for (const auto& alert : desktop.alertsShown()) titles.push_back(alert.request.title);
    return titles;
  }
};

}  // namespace quill::test
