// The accessibility snapshot over the simulated desktop: the shape of the
// tree, its limits, repeated elements, menu bars, password fields, errors
// inside the tree and errors that end the snapshot.
#include "glimpse/ax_snapshot.h"

#include <cmath>
#include <limits>

#include "glimpse_test_support.h"

namespace glimpse {
namespace {

using nlohmann::json;

constexpr const char* kCompose = R"({
  "applications": [{"pid": 101, "bundleIdentifier": "org.example.Mail", "name": "Mail"}],
  "accessibility": {"applications": [{"pid": 101, "children": [
    {"id": "menu", "role": "AXMenuBar", "children": [{"id": "file", "role": "AXMenuBarItem"}]},
    {"id": "main", "role": "AXWindow", "attributes": {"AXTitle": "Compose \"draft\"\nline two"}, "children": [
      {"id": "subject", "role": "AXTextField", "attributes": {"AXDescription": "Subject"},
       "text": {"value": "hello"}},
      {"id": "secret", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2"}}
    ]}
  ]}]}
})";

DumpResult<json> snapshot(platform::sim::SimPlatform& sim, AxLimits limits = {}, AxTarget target = ProcessIdTarget{101}) {
  return snapshotAxTree(SnapshotSources{sim.platform.accessibility.get(), {}}, limits, target);
}

TEST(AxSnapshot, WalksEveryElementWithItsAttributesAndLeavesMenuBarsOut) {
  auto sim = test::desktopWith(kCompose);
  auto tree = snapshot(sim);
  ASSERT_TRUE(tree.ok()) << tree.error().display();
  EXPECT_FALSE(tree->contains("truncated"));
  const auto& application = (*tree)["attributes"];
  EXPECT_EQ(application["AXRole"], "AXApplication");
  // The menu bar is listed as a reference, but not walked.
  ASSERT_EQ(application["AXChildren"].size(), 2u);
  EXPECT_EQ(application["AXChildren"][0], (json{{"type", "ax_element"}, {"role", "AXMenuBar"}}));
  ASSERT_EQ((*tree)["children"].size(), 1u);
  const auto& window = (*tree)["children"][0];
  EXPECT_EQ(window["attributes"]["AXTitle"], "Compose \"draft\"\nline two");
  ASSERT_EQ(window["children"].size(), 2u);
  const auto& subject = window["children"][0];
  EXPECT_EQ(subject["attributes"]["AXValue"], "hello");
  EXPECT_EQ(subject["attributes"]["AXDescription"], "Subject");
  EXPECT_EQ(subject["children"], json::array());
  // A password field never gives its text away.
  const auto& secret = window["children"][1]["attributes"];
  EXPECT_EQ(secret["AXSubrole"], "AXSecureTextField");
  EXPECT_FALSE(secret.contains("AXValue"));
  EXPECT_EQ(tree->dump().find("hunter2"), std::string::npos);
}

// A meeting's dump reads only the call's windows: nothing of the browser's
// other windows, not even through the application's references to them.
TEST(AxSnapshot, ChosenWindowsOfAProcessAreAllThatIsRead) {
  auto sim = test::desktopWith(R"({"applications": [{"pid": 101, "name": "chromium"}],
    "accessibility": {"applications": [{"pid": 101, "children": [
      {"id": "bank", "role": "AXWindow", "windowId": 40, "attributes": {"AXTitle": "My bank - balance 1200"}, "children": [
        {"role": "AXStaticText", "attributes": {"AXValue": "1200"}}]},
      {"id": "call", "role": "AXWindow", "windowId": 41, "attributes": {"AXTitle": "Meet - abc"}, "children": [
        {"role": "AXButton", "attributes": {"AXTitle": "Mute"}},
        {"role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2"}}]},
      {"id": "pip", "role": "AXWindow", "windowId": 42, "attributes": {"AXTitle": "Meet - abc"}}]}]}})");
  auto tree = snapshot(sim, {}, ProcessWindowsTarget{101, {42, 41}});
  ASSERT_TRUE(tree.ok()) << tree.error().display();
  const auto& windows = (*tree)["children"];
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]["children"][0]["attributes"]["AXTitle"], "Mute");
  EXPECT_EQ((*tree)["attributes"]["AXRole"], "AXApplication");
  const auto text = tree->dump();
  EXPECT_EQ(text.find("bank"), std::string::npos) << text;
  EXPECT_EQ(text.find("1200"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // No window asked for that exists: the application node alone.
  auto none = snapshot(sim, {}, ProcessWindowsTarget{101, {99}});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)["children"], json::array());
}

TEST(AxSnapshot, LimitsCutTheWalkAndMarkEveryNodeFinishedAfterTheCut) {
  constexpr const char* kChain = R"({"accessibility": {"applications": [{"pid": 7, "children": [
    {"id": "w", "role": "AXWindow", "children": [{"id": "a", "role": "AXButton"}, {"id": "b", "role": "AXButton"}]}
  ]}]}})";
  auto sim = test::desktopWith(kChain);
  const json cut = {{"truncated", true}};
  EXPECT_EQ(*snapshot(sim, {0, 100}, ProcessIdTarget{7}), cut);
  EXPECT_EQ(*snapshot(sim, {40, 0}, ProcessIdTarget{7}), cut);

  // Three elements: the root, the window and its first child; the second
  // child is skipped, and every node finished after the cut says so.
  auto three = snapshot(sim, {40, 3}, ProcessIdTarget{7});
  ASSERT_TRUE(three.ok());
  EXPECT_EQ((*three)["truncated"], true);
  const auto& window = (*three)["children"][0];
  EXPECT_EQ(window["truncated"], true);
  ASSERT_EQ(window["children"].size(), 1u);
  EXPECT_FALSE(window["children"][0].contains("truncated"));

  // Depth 2: the window (depth 1) is the deepest node read, with no children.
  auto shallow = snapshot(sim, {2, 100}, ProcessIdTarget{7});
  ASSERT_TRUE(shallow.ok());
  EXPECT_EQ((*shallow)["truncated"], true);
  EXPECT_EQ((*shallow)["children"][0]["children"], json::array());
  EXPECT_EQ((*shallow)["children"][0]["truncated"], true);
  EXPECT_EQ((*shallow)["children"][0]["attributes"]["AXRole"], "AXWindow");
}

TEST(AxSnapshot, AnElementListedTwiceIsWalkedOnce) {
  constexpr const char* kTwice = R"({"accessibility": {"applications": [{"pid": 7, "children": [
    {"id": "w", "role": "AXWindow", "attributes": {"AXChildren": [{"element": "x"}, {"element": "x"}]},
     "children": [{"id": "x", "role": "AXButton"}]}
  ]}]}})";
  auto sim = test::desktopWith(kTwice);
  auto tree = snapshot(sim, {}, ProcessIdTarget{7});
  ASSERT_TRUE(tree.ok()) << tree.error().display();
  const auto& children = (*tree)["children"][0]["children"];
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]["attributes"]["AXRole"], "AXButton");
  EXPECT_EQ(children[1], (json{{"attributes", json::object()}, {"children", json::array()}, {"cycle", true}}));
}

TEST(AxSnapshot, AttributeErrorsStayInTheTreeWhileNameListErrorsEndTheSnapshot) {
  constexpr const char* kErrors = R"({"accessibility": {"applications": [{"pid": 7, "children": [
    {"id": "w", "role": "AXWindow", "attributes": {"AXHelp": "x"}, "errors": {"AXHelp": "cannotComplete"},
     "children": [{"id": "gone", "role": "AXButton", "errors": {"$attributeNames": "invalidUIElement"}}]}
  ]}]}})";
  auto sim = test::desktopWith(kErrors);
  auto tree = snapshot(sim, {}, ProcessIdTarget{7});
  ASSERT_TRUE(tree.ok()) << tree.error().display();
  const auto& window = (*tree)["children"][0];
  EXPECT_EQ(window["attributes"]["AXHelp"],
            (json{{"error", "AXUIElementCopyMultipleAttributeValues failed: AXError(-25204)"}}));
  // An element that went away gives an empty node, without extra questions.
  EXPECT_EQ(window["children"][0], (json{{"attributes", json::object()}, {"children", json::array()}}));

  auto failing = test::desktopWith(R"({"accessibility": {"applications": [{"pid": 7, "children": [
    {"id": "w", "role": "AXWindow", "errors": {"$attributeNames": "cannotComplete"}}]}]}})");
  auto ended = snapshot(failing, {}, ProcessIdTarget{7});
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().display(), "provider error: AXUIElementCopyAttributeNames failed: AXError(-25204)");
}

TEST(AxSnapshot, WithoutAccessibilityAccessNothingIsRead) {
  auto sim = test::desktopWith(kCompose);
  sim.desktop->setPermission("accessibility", "denied");
  auto tree = snapshot(sim);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().display(), "provider error: accessibility permissions not granted");
}

TEST(AxSnapshot, AProcessWithoutAnAccessibilityTreeGivesAnEmptyNode) {
  auto sim = test::desktopWith(kCompose);
  auto tree = snapshot(sim, {}, ProcessIdTarget{999});
  ASSERT_TRUE(tree.ok()) << tree.error().display();
  EXPECT_EQ(*tree, (json{{"attributes", json::object()}, {"children", json::array()}}));
}

TEST(AxSnapshot, WindowAndApplicationTargetsNeedTheWindowList) {
  auto sim = test::desktopWith(kCompose);
  auto noList = snapshot(sim, {}, ApplicationNameTarget{"Mail"});
  EXPECT_EQ(noList.error().display(), "provider error: failed to query window list");
  SnapshotSources sources{sim.platform.accessibility.get(), [] {
                            return std::optional<std::vector<WindowListEntry>>(
                                {{5, 101, "Mail", std::string("Compose")}});
                          }};
  auto byName = snapshotAxTree(sources, {}, ApplicationNameTarget{"mail"});
  ASSERT_TRUE(byName.ok());
  EXPECT_EQ((*byName)["attributes"]["AXRole"], "AXApplication");
  EXPECT_EQ(snapshotAxTree(sources, {}, ApplicationNameTarget{"Other"}).error().text(),
            "application name not found in window list");
  EXPECT_EQ(snapshotAxTree(sources, {}, WindowIdTarget{6}).error().text(), "window id not found in window list");
}

TEST(AxValueJson, ConvertsEachKindOfValue) {
  using platform::AXValue;
  const double nan = std::nan("");
  const struct {
    AXValue value;
    json expected;
  } cases[] = {
      {AXValue(2.0), 2},
      {AXValue(2.5), 2.5},
      {AXValue(nan), nullptr},
      {AXValue(std::numeric_limits<double>::infinity()), nullptr},
      {AXValue(std::int64_t{-3}), -3},
      {AXValue(true), true},
      {AXValue(), nullptr},
      {AXValue("text"), "text"},
      {AXValue(platform::AXPoint{nan, 4}), {{"x", nullptr}, {"y", 4.0}}},
      {AXValue(platform::AXSize{1.5, 2}), {{"width", 1.5}, {"height", 2.0}}},
      {AXValue(platform::AXRect{{1, 2}, {3, 4}}),
       {{"origin", {{"x", 1.0}, {"y", 2.0}}}, {"size", {{"width", 3.0}, {"height", 4.0}}}}},
      {AXValue(platform::AXRange{3, 5}), {{"location", 3}, {"length", 5}}},
      {AXValue(platform::AXURL{"https://example.com/"}), {{"description", "https://example.com/"}}},
      {AXValue(platform::AXCustomContent{"Label", "Value"}), {{"label", "Label"}, {"value", "Value"}}},
      {AXValue(AXValue::List{AXValue(1), AXValue()}), json::array({1, nullptr})},
  };
  for (const auto& c : cases) {
    const json converted = axValueToJson(c.value);
    EXPECT_EQ(converted, c.expected) << c.expected.dump();
    EXPECT_EQ(converted.is_number_float(), c.expected.is_number_float()) << c.expected.dump();
  }
}

}  // namespace
}  // namespace glimpse
