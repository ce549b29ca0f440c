// The element wrapper over the simulated desktop: caching for one search,
// batch reads, geometry, and the Chromium guard.
#include "plenum/accessibility/ax_ui_wrapper.h"

#include <stdexcept>

#include "plenum/accessibility/chromium_ax_guard.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

TEST(AXUIWrapperTest, CachesOnlyInsideATraversalScope) {
  Toolkit t;
  t.load(kMeetingScene);
  auto mute = t.element(101, "mute");

  std::int64_t before = t.calls();
  AXUIWrapper::withTraversalCache([&] {
    EXPECT_EQ(mute->title(), "Mute");
    EXPECT_EQ(mute->title(), "Mute");
    EXPECT_FALSE(mute->getAttribute("AXHelp").has_value());
    EXPECT_FALSE(mute->getAttribute("AXHelp").has_value()) << "a failed read is cached too";
    AXUIWrapper::withTraversalCache([&] { EXPECT_EQ(mute->title(), "Mute"); });
    EXPECT_EQ(t.calls() - before, 2) << "one fetch per attribute while the outer scope lasts";
  });

  // The title changes after the search: the next search sees the new one.
  t.desktop().accessibility().setAttribute(101, "mute", "AXTitle", platform::AXValue("Unmute"));
  EXPECT_EQ(mute->title(), "Unmute");
  EXPECT_EQ(mute->title(), "Unmute");
  EXPECT_EQ(t.calls() - before, 4) << "outside a scope every read asks the application";
}

TEST(AXUIWrapperTest, AScopeThatThrowsStillForgetsWhatItCached) {
  Toolkit t;
  t.load(kMeetingScene);
  auto window = t.element(101, "window");
  EXPECT_THROW(AXUIWrapper::withTraversalCache([&] {
                 ASSERT_TRUE(window->children());
                 throw std::runtime_error("stop");
               }),
               std::runtime_error);
  t.desktop().accessibility().remove(101, "chat");
  AXUIWrapper::withTraversalCache([&] { EXPECT_EQ(window->children()->size(), 2u); });
}

TEST(AXUIWrapperTest, ChildrenParentsAndFlags) {
  Toolkit t;
  t.load(kMeetingScene);
  auto list = t.element(101, "participants");
  auto children = list->children();
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);
  EXPECT_EQ((*children)[0]->title(), "Alice");
  EXPECT_TRUE((*children)[0]->parent()->isEqual(*list));
  EXPECT_EQ(t.element(101, "alice")->children().value_or(AXUIWrapper::Children{}).size(), 0u);
  EXPECT_FALSE(t.element(101, "mute")->frontmost()) << "no AXFrontmost";
  EXPECT_FALSE(t.element(101, "window")->isMinimized());
  EXPECT_EQ(t.element(101, "mute")->application()->pid(), 101);
  EXPECT_EQ(t.element(101, "window")->getCGWindowId(), 11u);
  EXPECT_TRUE(t.element(101, "mute")->isValid());
  EXPECT_EQ(t.element(101, "mute")->description(),
            "AXUIWrapper(title: Optional(\"Mute\") desc: nil label: nil value: nil role: Optional(\"AXButton\") "
            "roleDesc: nil) position: Optional((200.0, 300.0)) size: Optional((100.0, 40.0)) "
            "frame: Optional((200.0, 300.0, 100.0, 40.0))");
}

TEST(AXUIWrapperTest, BatchReadsAskOnceForDuplicatesAndBypassTheCache) {
  Toolkit t;
  t.load(kMeetingScene);
  auto mute = t.element(101, "mute");
  std::int64_t before = t.calls();
  std::vector<std::string> names{"AXRole", "AXRole", "AXTitle", "AXHelp"};
  auto values = mute->copyAttributesWithoutCaching(names);
  EXPECT_EQ(t.calls() - before, 1);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values["AXRole"], platform::AXValue("AXButton"));
  EXPECT_TRUE(values["AXHelp"].isNull());
  EXPECT_TRUE(mute->copyAttributesWithoutCaching({}).empty());
}

TEST(AXUIWrapperTest, RelativeAndProportionalFrames) {
  Toolkit t;
  t.load(kMeetingScene);
  auto window = t.element(101, "window");
  auto mute = t.element(101, "mute");
  EXPECT_EQ(mute->getFrameRelativeTo(*window, std::nullopt, 10), (platform::AXRect{{200, 310}, {100, 40}}));
  auto inset = mute->getProportionalFrameRelativeTo(*window, 5.0f, 0);
  ASSERT_TRUE(inset);
  EXPECT_EQ(mute->getProportionalFrameRelativeTo2(*window, 5.0f), inset);
  EXPECT_DOUBLE_EQ(inset->origin.x, 205.0 / 800);
  EXPECT_DOUBLE_EQ(inset->size.height, 30.0 / 600);

  // A root without area has no proportions.
  t.desktop().accessibility().setAttribute(101, "window", "AXSize", platform::AXSize{0, 0});
  EXPECT_FALSE(mute->getProportionalFrameRelativeTo(*window, std::nullopt, 0));
}

TEST(AXUIWrapperTest, ABlockedChromiumElementHasNoAttributesAndNoActions) {
  Toolkit t;
  t.load(R"({"applications": [{"pid": 202, "bundleIdentifier": "org.chromium.Chromium", "name": "chromium"}],
    "accessibility": {"applications": [{"pid": 202, "children": [
      {"id": "b", "role": "AXButton", "actions": ["AXPress"], "attributes": {"AXTitle": "Join"}}]}]}})");
  t.launchProcess(202, "chromium", "org.chromium.Chromium");
  auto button = t.element(202, "b");
  EXPECT_EQ(button->title(), "Join");
  t.toolkit->guard().initialize(true);
  EXPECT_FALSE(button->title());
  EXPECT_TRUE(button->copyAttributesWithoutCaching(std::vector<std::string>{"AXTitle"}).empty());
  EXPECT_FALSE(button->performAction("AXPress"));
  button->click();  // the plain press is not guarded
  auto actions = t.desktop().actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "ax perform AXPress b"), 1);
}

}  // namespace
}  // namespace plenum::test
