// Pasting a result through the pasteboard on the simulated desktop.

#include "quill/core/text_inserter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/manual_scheduler.h"
#include "platform/pasteboard.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/sim_platform.h"
#include "quill/support/console.h"

namespace quill {
namespace {

using namespace std::chrono_literals;

class TextInserterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop.setPermission("accessibility", "authorized");
    ASSERT_TRUE(desktop.apply(R"({"applications": [{"pid": 7, "bundleIdentifier": "e", "name": "Editor"}],
        "frontmost": 7, "accessibility": {"applications": [{"pid": 7, "focused": "f", "children": [
          {"id": "w", "role": "AXWindow", "children": [{"id": "f", "role": "AXTextField", "text": {"value": ""}}]}]}]}})")
                    .ok());
  }
  platform::PasteboardContents plain(const std::string& text) {
    return {{{std::string(platform::kPlainTextType), text}}};
  }

  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  platform::sim::Desktop& desktop = *sim.desktop;
  std::ostringstream out;
  Console console{nullptr, out};
  TextInserter inserter{sim.platform.pasteboard, sim.platform.keyboard, scheduler, &console};
};

TEST_F(TextInserterTest, PastesThenGivesThePreviousContentsBackHalfASecondLater) {
  const platform::PasteboardContents previous{{{"image/png", "\x89PNG"}, {"text/uri-list", "file:///a.png"}}};
  desktop.clipboard().setContents(previous);
  ASSERT_TRUE(inserter.insertText("hello"));
  EXPECT_EQ(desktop.accessibility().text(7, "f"), "hello");
  EXPECT_EQ(desktop.clipboard().text(), "hello");
  scheduler.advance(499ms);
  EXPECT_EQ(desktop.clipboard().text(), "hello");
  scheduler.advance(1ms);
  EXPECT_EQ(desktop.clipboard().contents(), previous);
}

TEST_F(TextInserterTest, AnEmptyPasteboardKeepsTheTextAndACopyMadeMeanwhileStays) {
  ASSERT_TRUE(inserter.insertText("hello"));
  scheduler.advance(1s);
  EXPECT_EQ(desktop.clipboard().text(), "hello");

  desktop.clipboard().setText("abc");
  ASSERT_TRUE(inserter.insertText("again"));
  desktop.clipboard().setText("copied by the user");
  scheduler.advance(1s);
  EXPECT_EQ(desktop.clipboard().text(), "copied by the user");
}

TEST_F(TextInserterTest, AFailedWriteOrCheckTypesNothingAndRestoresThePreviousContents) {
  desktop.clipboard().setContents(plain("abc"));
  desktop.clipboard().replaceWritesWith("from a clipboard manager");
  EXPECT_FALSE(inserter.insertText("hello"));
  EXPECT_NE(out.str().find("❌ Pasteboard verification failed. Expected: 'hello', Got: 'from a clipboard manager'"),
            std::string::npos);
  EXPECT_TRUE(desktop.keyboard().postedChords().empty());
  EXPECT_EQ(desktop.clipboard().contents(), plain("abc"));

  desktop.clipboard().replaceWritesWith(std::nullopt);
  desktop.setFailure(platform::sim::operation::writePasteboard, base::Error{"pasteboard.write", "refused"});
  EXPECT_FALSE(inserter.insertText("hello"));
  EXPECT_NE(out.str().find("❌ Failed to copy text to pasteboard"), std::string::npos);
  desktop.setFailure(platform::sim::operation::writePasteboard, std::nullopt);

  desktop.clipboard().setContents(plain("abc"));
  desktop.setFailure(platform::sim::operation::postChord, base::Error{"keyboard.post", "no display"});
  EXPECT_FALSE(inserter.insertText("hello"));
  EXPECT_EQ(desktop.clipboard().contents(), plain("abc"));
  EXPECT_EQ(desktop.accessibility().text(7, "f"), "");
}

}  // namespace
}  // namespace quill
