// The mouse click against the simulated desktop: where it lands, the checks
// that refuse it, and the pointer's return once the click's outcome was
// awaited.
#include "plenum/accessibility/mouse_simulation.h"

#include "platform/sim/devices.h"
#include "toolkit_test_support.h"

namespace plenum::test {
namespace {

using platform::AXPoint;

// Meeting (pid 101): its floating controls kept on top, its main window
// with a button on the screen, one beyond it, one under the controls, one
// scrolled out of a panel under a Leave call button, one whose label is
// shown over it, a minimized window and a side window, each with a button. Helper (pid 102):
// a main window that the window server does not list.
constexpr std::string_view kWindows = R"({
  "applications": [{"pid": 101, "name": "Meeting"}, {"pid": 102, "name": "Helper"}],
  "frontmost": 101,
  "accessibility": {"applications": [
    {"pid": 101, "children": [
      {"id": "controls", "role": "AXWindow", "windowId": 14,
       "attributes": {"AXMain": false, "AXMinimized": false,
                      "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 150, "height": 100}}},
      {"id": "main", "role": "AXWindow", "windowId": 11,
       "attributes": {"AXMain": true, "AXMinimized": false,
                      "AXPosition": {"x": 0, "y": 0}, "AXSize": {"width": 1280, "height": 800}}, "children": [
         {"id": "button", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 200, "y": 300}, "AXSize": {"width": 100, "height": 40}}},
         {"id": "covered", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 20, "y": 20}, "AXSize": {"width": 100, "height": 40}}},
         {"id": "beyond", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 2000, "y": 300}, "AXSize": {"width": 100, "height": 40}}},
         {"id": "panel", "role": "AXGroup", "children": [
           {"id": "scrolledOut", "role": "AXButton",
            "attributes": {"AXPosition": {"x": 400, "y": 600}, "AXSize": {"width": 100, "height": 40}}}]},
         {"id": "leave", "role": "AXButton", "attributes": {"AXTitle": "Leave call",
          "AXPosition": {"x": 380, "y": 590}, "AXSize": {"width": 200, "height": 60}}},
         {"id": "labelled", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 700, "y": 300}, "AXSize": {"width": 100, "height": 40}}, "children": [
           {"id": "label", "role": "AXStaticText",
            "attributes": {"AXPosition": {"x": 710, "y": 305}, "AXSize": {"width": 80, "height": 30}}}]}]},
      {"id": "minimized", "role": "AXWindow", "windowId": 12,
       "attributes": {"AXMain": true, "AXMinimized": true}, "children": [
         {"id": "minimizedButton", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 200, "y": 300}, "AXSize": {"width": 100, "height": 40}}}]},
      {"id": "side", "role": "AXWindow", "windowId": 13,
       "attributes": {"AXMain": false, "AXMinimized": false}, "children": [
         {"id": "sideButton", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 200, "y": 300}, "AXSize": {"width": 100, "height": 40}}}]}]},
    {"pid": 102, "children": [
      {"id": "unlisted", "role": "AXWindow",
       "attributes": {"AXMain": true, "AXMinimized": false}, "children": [
         {"id": "helperButton", "role": "AXButton",
          "attributes": {"AXPosition": {"x": 200, "y": 300}, "AXSize": {"width": 100, "height": 40}}}]}]}]}
})";

TEST(MouseSimulationTest, ClickChecksAndThePointersReturn) {
  const AXPoint start{5, 5};
  struct Case {
    const char* what;
    int pid;
    const char* element;
    bool validate;
    bool restore;
    bool failRelease;
    bool result;
    std::optional<AXPoint> pressedAt;  // nullopt: nothing posted
    AXPoint pointerAfter;
    const char* problem;  // the validation's warning, or nullptr
  };
  const Case cases[] = {
      {"clicked at the centre plus the offsets, pointer back", 101, "button", true, true, false, true, AXPoint{260, 315},
       start, nullptr},
      {"pointer left at the click", 101, "button", true, false, false, true, AXPoint{260, 315}, AXPoint{260, 315},
       nullptr},
      {"pointer back although the release failed", 101, "button", true, true, true, false, AXPoint{260, 315}, start,
       nullptr},
      {"outside the screen", 101, "beyond", true, true, false, false, std::nullopt, start,
       "Element validation: Click point (2060.0, 315.0) is outside screen bounds"},
      {"minimized window", 101, "minimizedButton", true, true, false, false, std::nullopt, start,
       "Element validation: Element's window is minimized"},
      {"not the main window", 101, "sideButton", true, true, false, false, std::nullopt, start,
       "Element validation: Element's window is not the main window"},
      {"another window of the process on top at the point", 101, "covered", true, true, false, false, std::nullopt,
       start,
       "Element validation: Another window (14) is on top at the click point (80.0, 35.0), not the element's window "
       "(11)"},
      {"no window of the process on screen", 102, "helperButton", true, true, false, false, std::nullopt, start,
       "Element validation: No on-screen windows found for process"},
      {"another element of the window shown at the point", 101, "scrolledOut", true, true, false, false, std::nullopt,
       start,
       "Element validation: The element's window shows another element ('Leave call') at the click point (460.0, "
       "615.0), not the element"},
      {"the element's own label shown at the point", 101, "labelled", true, true, false, true, AXPoint{760, 315},
       start, nullptr},
      {"unchecked, a minimized window's element is clicked", 101, "minimizedButton", false, true, false, true,
       AXPoint{260, 315}, start, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Toolkit t;
    t.load(kWindows);
    t.publishWindows();
    auto& devices = t.desktop().devices();
    devices.setPointerLocation(start);
    devices.failPointerEvents(false, c.failRelease);

    // The pointer stays at the click while its outcome is awaited.
    std::vector<std::optional<AXPoint>> pointerWhileAwaited;
    EXPECT_EQ(t.toolkit->mouse().clickElement(*t.element(c.pid, c.element), 10, -5, c.validate, c.restore,
                                              [&] { pointerWhileAwaited.push_back(devices.pointerLocation()); }),
              c.result);
    EXPECT_EQ(pointerWhileAwaited,
              c.result ? std::vector<std::optional<AXPoint>>{c.pressedAt} : std::vector<std::optional<AXPoint>>{});

    auto presses = devices.presses();
    if (c.pressedAt) {
      ASSERT_EQ(presses.size(), 1u);
      EXPECT_EQ(presses[0], *c.pressedAt);
    } else {
      EXPECT_TRUE(presses.empty());
    }
    EXPECT_EQ(devices.pointerLocation(), c.pointerAfter);
    auto lines = t.logged("MouseSimulation");
    if (c.problem) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.problem), lines.end());
      EXPECT_EQ(lines.back(), "Element validation failed - element may not be clickable");
    }
    if (!c.problem) {
      for (const auto& line : lines) EXPECT_FALSE(line.starts_with("Element validation:")) << line;
    }
  }
}

}  // namespace
}  // namespace plenum::test
