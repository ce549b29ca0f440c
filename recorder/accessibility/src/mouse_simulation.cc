#include "plenum/accessibility/mouse_simulation.h"

#include <cmath>

#include "platform/synthetic_pointer.h"
#include "platform/window_stack.h"
#include "desktop_windows.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/utils/format.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

namespace {

constexpr auto kPressPause = std::chrono::milliseconds(50);
// Far deeper than any tree users' applications show.
constexpr int kMaxDepth = 256;
// An application's turn between two questions about what it shows at a
// point: Chromium's page answers within tens of milliseconds, under load
// too. At most so many questions are asked for one answer.
constexpr auto kAnswerTurn = std::chrono::milliseconds(100);
constexpr int kMaxQuestions = 5;

std::string number(double value) { return formatDouble(value); }

// Whether the pointer is where a click at `click` left it (a server that
// keeps whole pixels rounds the point).
bool stillAt(std::optional<platform::AXPoint> pointer, platform::AXPoint click) {
  return pointer && std::abs(pointer->x - click.x) <= 1 && std::abs(pointer->y - click.y) <= 1;
}

}  // namespace

MouseSimulation::MouseSimulation(AxToolkit& toolkit)
    : toolkit_(toolkit), logger_(toolkit.services().log, std::string(kPlenumSubsystem), "MouseSimulation") {}

bool MouseSimulation::clickElement(AXUIWrapper& element, double offsetX, double offsetY, bool validateForeground,
                                   bool restoreCursor, const std::function<void()>& awaitOutcome) {
  const auto& pointer = toolkit_.services().pointer;
  auto start = pointer ? pointer->location() : std::nullopt;
  if (start) {
    logger_.debug("Simulating mouse click on element at position: " + number(start->x) + ", " + number(start->y));
  }
  auto point = clickPoint(element, offsetX, offsetY);
  if (!point) return false;
  const platform::AXPoint click = *point;
  if (validateForeground && !validate(element, click.x, click.y)) return false;
  if (!pointer) {
    logger_.error("Failed to create mouse down event");
    return false;
  }

  bool result = false;
  if (!pointer->press(platform::PointerButton::left, click).ok()) {
    logger_.error("Failed to create mouse down event");
  } else {
    toolkit_.sleeper().pause(applyTestSpeedModifier(std::chrono::nanoseconds(kPressPause)));
    if (!pointer->release(platform::PointerButton::left, click).ok()) {
      logger_.error("Failed to create mouse up event");
    } else {
      logger_.debug("Mouse click events posted successfully");
      result = true;
    }
  }
  if (result && awaitOutcome) awaitOutcome();
  if (!restoreCursor || !start) return result;
  // Moved during the wait, the pointer is where the user wants it.
  if (!stillAt(pointer->location(), click)) {
    logger_.info("The pointer was moved after the click - left where it is now");
  } else if (pointer->moveTo(*start).ok()) {
    logger_.debug("Mouse cursor restored to original position");
  }
  return result;
}

std::optional<platform::AXPoint> MouseSimulation::clickPoint(AXUIWrapper& element, double offsetX, double offsetY) {
  auto positionValue = element.getAttribute("AXPosition");
  auto sizeValue = element.getAttribute("AXSize");
  const auto* position = positionValue ? positionValue->get<platform::AXPoint>() : nullptr;
  const auto* size = sizeValue ? sizeValue->get<platform::AXSize>() : nullptr;
  if (!position || !size) {
    logger_.warn("Could not get element position/size for mouse click");
    return std::nullopt;
  }
  platform::AXPoint click{position->x + size->width * 0.5 + offsetX, position->y + size->height * 0.5 + offsetY};
  logger_.debug("Click target: element position=(" + number(position->x) + ", " + number(position->y) + "), size=(" +
                number(size->width) + ", " + number(size->height) + "), click point=(" + number(click.x) + ", " +
                number(click.y) + ")");
  return click;
}

std::optional<std::string> MouseSimulation::whyClickMissesWindow(AXUIWrapper& element, platform::AXPoint point) {
  const std::string at = "the click point (" + number(point.x) + ", " + number(point.y) + ")";
  auto window = element.window();
  if (!window) return "Could not get element's window, so it is not known to be on top at " + at;
  auto own = window->getCGWindowId();
  if (!own) return "Element's window has no window-server id, so it is not known to be on top at " + at;
  const auto& stack = toolkit_.services().windowStack;
  if (!stack) return "The desktop cannot tell which window is on top at " + at;
  auto top = stack->windowAt(point);
  if (!top) return "Which window is on top at " + at + " cannot be told: " + top.error().message;
  if (!*top) return "No window is on top at " + at;
  if (**top != *own) {
    return "Another window (" + std::to_string(**top) + ") is on top at " + at + ", not the element's window (" +
           std::to_string(*own) + ")";
  }
  return std::nullopt;
}

std::optional<MouseSimulation::Miss> MouseSimulation::whyClickMissesElement(AXUIWrapper& element,
                                                                            platform::AXPoint point) {
  const std::string at = "the click point (" + number(point.x) + ", " + number(point.y) + ")";
  auto window = element.window();
  if (!window) return Miss{"Could not get element's window, so what it shows at " + at + " is not known"};
  // The first answer may be the application's approximation, or its answer
  // to the question before: it counts once a later one agrees.
  std::optional<platform::AXElement> agreed;
  std::optional<platform::AXElement> previous;
  for (int question = 0; question < kMaxQuestions && !agreed; ++question) {
    if (question > 0) toolkit_.sleeper().pause(kAnswerTurn);
    auto found = window->element().elementAtPosition(point);
    if (!found) {
      return Miss{"What the element's window shows at " + at + " cannot be told: " + platform::describe(found.error())};
    }
    if (previous == *found) agreed = *found;
    previous = *found;
  }
  if (!agreed) return Miss{"What the element's window shows at " + at + " cannot be told: its answers keep changing"};
  const platform::AXElement* found = &*agreed;
  // The element itself, or a part of it (its label, an icon), takes the click.
  platform::AXElement shown = *found;
  for (int depth = 0; depth < kMaxDepth && shown; ++depth) {
    if (shown == element.element()) return std::nullopt;
    auto parent = shown.attribute("AXParent");
    const auto* next = parent.ok() ? parent->get<platform::AXElement>() : nullptr;
    if (!next) break;
    shown = *next;
  }
  std::string other = "another element";
  for (const char* attribute : {"AXTitle", "AXDescription", "AXRole"}) {
    auto text = found->attribute(attribute);
    const auto* name = text.ok() ? text->get<std::string>() : nullptr;
    if (name && !name->empty()) {
      other += " ('" + *name + "')";
      break;
    }
  }
  return Miss{"The element's window shows " + other + " at " + at + ", not the element", true};
}

bool MouseSimulation::validate(AXUIWrapper& element, double x, double y) {
  std::vector<std::string> problems;
  bool passed = true;
  auto screens = displayFrames(toolkit_);
  if (!screens.empty() && !pointOnAnyScreen(screens, {x, y})) {
    problems.push_back("Click point (" + number(x) + ", " + number(y) + ") is outside screen bounds");
    passed = false;
  }
  // The click goes to whichever window is on top at its point.
  if (auto missed = whyClickMissesWindow(element, {x, y})) {
    problems.push_back(*missed);
    passed = false;
  } else if (auto covered = whyClickMissesElement(element, {x, y})) {
    // Inside that window, whatever it shows at the point takes the click.
    problems.push_back(covered->why);
    passed = false;
  }
  auto windowWrapper = element.window();
  if (!windowWrapper) {
    for (const auto& problem : problems) logger_.warn("Element validation: " + problem);
    logger_.warn("Element validation failed - element may not be clickable");
    return false;
  }
  if (windowWrapper->boolAttribute("AXMinimized") == true) {
    problems.push_back("Element's window is minimized");
    passed = false;
  }
  if (windowWrapper->boolAttribute("AXMain") == false) {
    problems.push_back("Element's window is not the main window");
    passed = false;
  }
  int pid = windowWrapper->pid();
  if (pid >= 1) {
    if (auto list = listWindows(toolkit_, WindowListOption::onScreenExcludingDesktop)) {
      bool onScreen = std::any_of(list->begin(), list->end(), [pid](const auto& w) { return w.pid == pid; });
      if (!onScreen) {
        problems.push_back("No on-screen windows found for process");
        passed = false;
      }
    }
  }
  for (const auto& problem : problems) logger_.warn("Element validation: " + problem);
  if (passed) {
    logger_.debug("Element validation passed - element should be clickable");
    return true;
  }
  logger_.warn("Element validation failed - element may not be clickable");
  return false;
}

}  // namespace plenum
