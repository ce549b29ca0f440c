// Reading and driving a real Qt window over AT-SPI on a private desktop.
#include "platform/native/atspi_accessibility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "testing/ax_values.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

using qmtest::elementOf;
using qmtest::textOf;

// The first element below `root` (depth first) whose title is `title`.
AXElement findByTitle(const AXElement& root, const std::string& title) {
  std::vector<AXElement> stack{root};
  while (!stack.empty()) {
    AXElement element = stack.back();
    stack.pop_back();
    if (textOf(element.attribute(ax::kTitle)) == title) return element;
    auto children = element.attribute(ax::kChildren);
    if (!children) continue;
    auto list = children->elements();
    stack.insert(stack.end(), list.rbegin(), list.rend());
  }
  return {};
}

class AtspiAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(window_.pid(), 0);
    // Start-up of the helper: bounded wait until it shows its focused field.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      AXElement focused = elementOf(ax_.application(window_.pid()).attribute(ax::kFocusedUIElement));
      if (textOf(focused.attribute(ax::kTitle)) == "Subject") return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "the Qt window did not appear on the accessibility bus";
  }

  qmtest::DesktopSession session_{{.accessibility = true}};
  // The Qt helper, started in the session with accessibility always on.
  qmtest::SpawnedProgram window_{
      session_, QM_TEST_TEXT_WINDOW, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}};
  AtspiAccessibility ax_{{.frontmostPid = [this]() -> std::optional<int> { return window_.pid(); },
                          .display = session_.display()}};
};

TEST_F(AtspiAccessibilityTest, ReadsTheFocusedFieldItsTextSelectionAndWindow) {
  EXPECT_TRUE(ax_.isProcessTrusted());
  AXElement app = ax_.application(window_.pid());
  EXPECT_EQ(elementOf(ax_.systemWide().attribute(ax::kFocusedApplication)), app);
  AXElement subject = elementOf(ax_.systemWide().attribute(ax::kFocusedUIElement));
  ASSERT_FALSE(subject.isNull());

  EXPECT_EQ(textOf(subject.attribute(ax::kRole)), "AXTextField");
  EXPECT_EQ(textOf(subject.attribute(ax::kValue)), "hello w\u00f6rld \U0001F44B\U0001F3FD!");
  EXPECT_EQ(textOf(subject.attribute(ax::kSelectedText)), "w\u00f6rld");
  EXPECT_EQ(*subject.attribute(ax::kSelectedTextRange)->get<AXRange>(), (AXRange{6, 5}));
  EXPECT_EQ(*subject.attribute(ax::kNumberOfCharacters)->get<std::int64_t>(), 14) << "graphemes";
  EXPECT_EQ(*subject.attribute(ax::kFocused)->get<bool>(), true);
  EXPECT_EQ(subject.pid().value(), window_.pid());
  auto names = subject.attributeNames();
  ASSERT_TRUE(names.ok());
  EXPECT_NE(std::find(names->begin(), names->end(), "AXSelectedText"), names->end());

  AXElement window = elementOf(subject.attribute(ax::kWindow));
  EXPECT_EQ(textOf(window.attribute(ax::kRole)), "AXWindow");
  EXPECT_EQ(textOf(window.attribute(ax::kTitle)), "Compose");
  EXPECT_EQ(elementOf(window.attribute(ax::kParent)), app);
  EXPECT_EQ(app.attribute(ax::kWindows)->elements(), std::vector{window});
  EXPECT_EQ(elementOf(app.attribute(ax::kFocusedWindow)), window);
  EXPECT_EQ(*window.attribute(ax::kSize)->get<AXSize>(), (AXSize{400, 300}));
  auto windowId = window.windowId();
  ASSERT_TRUE(windowId.ok()) << toString(windowId.error());
  EXPECT_NE(*windowId, 0u);

  // The field's parent lists it: handles from both paths are one element.
  std::unordered_set<AXElement> seen;
  for (const auto& child : elementOf(subject.attribute(ax::kParent)).attribute(ax::kChildren)->elements()) {
    seen.insert(child);
  }
  EXPECT_EQ(seen.count(subject), 1u);

  AXElement body = findByTitle(window, "Body");
  EXPECT_EQ(textOf(body.attribute(ax::kRole)), "AXTextArea");
  EXPECT_EQ(textOf(body.attribute(ax::kValue)), "first line\nsecond line");
}

TEST_F(AtspiAccessibilityTest, PasswordFieldsNeverGiveTheirText) {
  AXElement app = ax_.application(window_.pid());
  AXElement password = findByTitle(app, "Password");
  ASSERT_FALSE(password.isNull());
  EXPECT_EQ(textOf(password.attribute(ax::kRole)), "AXTextField");
  EXPECT_EQ(textOf(password.attribute(ax::kSubrole)), "AXSecureTextField");
  EXPECT_EQ(password.attribute(ax::kValue).error(), AXError::attributeUnsupported);
  EXPECT_EQ(password.attribute(ax::kSelectedText).error(), AXError::attributeUnsupported);
  std::vector<std::string> names{"AXRole", "AXValue"};
  auto values = password.attributes(names);
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(textOf((*values)[0]), "AXTextField");
  EXPECT_EQ((*values)[1].error(), AXError::attributeUnsupported);
}

TEST_F(AtspiAccessibilityTest, CaretMovesActionsPressAndObserversHear) {
  AXElement app = ax_.application(window_.pid());
  AXElement subject = elementOf(app.attribute(ax::kFocusedUIElement));
  ASSERT_TRUE(subject.isAttributeSettable(ax::kSelectedTextRange).value());
  ASSERT_TRUE(subject.setAttribute(ax::kSelectedTextRange, AXRange{13, 0}).ok());
  EXPECT_EQ(*subject.attribute(ax::kSelectedTextRange)->get<AXRange>(), (AXRange{13, 0}))
      << "after the emoji: 13 graphemes, 14 code points";
  EXPECT_EQ(textOf(subject.attribute(ax::kSelectedText)), "");

  std::mutex mutex;
  std::condition_variable heard;
  std::vector<std::string> notifications;
  auto observer = ax_.createObserver(window_.pid(), [&](const AXElement& element, const std::string& name) {
    std::lock_guard lock(mutex);
    notifications.push_back(name + " " + textOf(element.attribute(ax::kTitle)));
    heard.notify_all();
  });
  ASSERT_TRUE(observer.ok());
  ASSERT_TRUE((*observer)->addNotification(app, ax::kFocusedUIElementChanged).ok());
  ASSERT_TRUE((*observer)->addNotification(subject, ax::kValueChanged).ok());
  EXPECT_EQ((*observer)->addNotification(subject, ax::kValueChanged).error(), AXError::notificationAlreadyRegistered);
  EXPECT_EQ((*observer)->addNotification(app, "AXNoSuchNotification").error(), AXError::notificationUnsupported);
  auto waitFor = [&](const std::string& expected) {
    std::unique_lock lock(mutex);
    heard.wait_for(lock, 10s, [&] {
      return std::find(notifications.begin(), notifications.end(), expected) != notifications.end();
    });
    return std::find(notifications.begin(), notifications.end(), expected) != notifications.end();
  };

  AXElement body = findByTitle(app, "Body");
  ASSERT_TRUE(body.setAttribute(ax::kFocused, true).ok());
  EXPECT_TRUE(waitFor("AXFocusedUIElementChanged Body"));
  EXPECT_EQ(elementOf(ax_.systemWide().attribute(ax::kFocusedUIElement)), body);
  ASSERT_TRUE(subject.setAttribute(ax::kValue, "dictated").ok());
  EXPECT_TRUE(waitFor("AXValueChanged Subject"));
  EXPECT_EQ(textOf(subject.attribute(ax::kValue)), "dictated");

  AXElement send = findByTitle(app, "Send");
  auto actions = send.actionNames();
  ASSERT_TRUE(actions.ok());
  EXPECT_EQ(*actions, std::vector<std::string>{"AXPress"});
  ASSERT_TRUE(send.performAction(ax::kPressAction).ok());
  EXPECT_EQ(send.performAction(ax::kIncrementAction).error(), AXError::actionUnsupported);
  // The press renames the window (Qt sends no event for a window title).
  AXElement window = app.attribute(ax::kWindows)->elements().at(0);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (textOf(window.attribute(ax::kTitle)) != "Sent" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(textOf(window.attribute(ax::kTitle)), "Sent");
  observer->reset();
}

}  // namespace
}  // namespace platform::native

namespace platform::native {
namespace {

TEST(AtspiWithoutBus, EveryCallFailsAsDisabledAndNothingIsTrusted) {
  // A session without any bus: no session bus, no display, no bus address.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  AtspiAccessibility ax({});
  EXPECT_FALSE(ax.isProcessTrusted());
  EXPECT_FALSE(accessibilityEnabled());
  EXPECT_EQ(ax.systemWide().attribute(ax::kFocusedUIElement).error(), AXError::apiDisabled);
  EXPECT_EQ(ax.application(1).attribute(ax::kRole).error(), AXError::apiDisabled);
  EXPECT_EQ(ax.createObserver(1, [](const AXElement&, const std::string&) {}).error(), AXError::apiDisabled);
}

}  // namespace
}  // namespace platform::native
