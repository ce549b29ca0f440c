// Reading and driving real Qt, GTK 3 and GTK 4 windows over AT-SPI on a
// private desktop with a window manager, which names the frontmost
// application as on users' desktops. A process connects to the
// accessibility bus once, so the whole test process shares one desktop.
#include "platform/native/atspi_accessibility.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/native/x11_workspace.h"
#include "testing/ax_values.h"
#include "testing/desktop_session.h"
#include "testing/shared_desktop.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

using qmtest::elementOf;
using qmtest::textOf;

// The desktop of this test process.
using Desktop = qmtest::SharedDesktop;
[[maybe_unused]] const auto* const kDesktop = Desktop::add({.accessibility = true});

// Polls `done` until it holds or the step bound passes (start-up of real
// applications).
bool eventually(const std::function<bool()>& done) { return qmtest::waitUntil(qmtest::kStepLimit, done, 50ms); }

// The accessibility service as the product wires it: the window manager
// names the frontmost application.
class Accessibility {
 public:
  Accessibility()
      : workspace_(std::make_shared<X11Workspace>(X11Workspace::Options{})),
        ax_({.frontmostPid = [workspace = workspace_]() -> std::optional<int> {
               auto front = workspace->frontmostApplication();
               return front ? std::optional<int>(front->pid) : std::nullopt;
             }}) {}

  AtspiAccessibility& operator*() { return ax_; }
  AtspiAccessibility* operator->() { return &ax_; }

 private:
  std::shared_ptr<X11Workspace> workspace_;
  AtspiAccessibility ax_;
};

// A test window with one focused text field.
struct ToolkitWindow {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;  // the state file follows
  std::string field;                   // the focused field's title
  std::string value;                   // and its text
  // The toolkit takes the focused state from the field while another client
  // grabs the keyboard (GTK 3 also the active state from its window).
  bool dropsFocusWhileGrabbed;
};

const std::map<std::string, std::string> kQtEnvironment{{"QT_QPA_PLATFORM", "xcb"}};
const ToolkitWindow kQt{"Qt", QM_TEST_TEXT_WINDOW, {}, "Subject", "hello w\u00f6rld \U0001F44B\U0001F3FD!", false};
const ToolkitWindow kGtk3{"Gtk3", "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, "3"}, "Note", "Note: ", true};
const ToolkitWindow kGtk4{"Gtk4", "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, "4"}, "Note", "Note: ", true};

void PrintTo(const ToolkitWindow& window, std::ostream* out) { *out << window.name; }

// One of the windows above, running until the object goes.
class OpenWindow {
 public:
  explicit OpenWindow(const ToolkitWindow& window) : window_(window), program_(start(window)) {}

  int pid() const { return program_.pid(); }

  // Waits until the field has the focus in the frontmost window, as the
  // window manager and the window itself tell (not the accessibility bus).
  ::testing::AssertionResult inFront() const {
    X11Workspace workspace({});
    bool ready = eventually([&] {
      auto front = workspace.frontmostApplication();
      std::ifstream state(scratch_ / "state");
      bool focused = false;
      for (std::string line; std::getline(state, line);) focused = focused || line == "ready";
      return front && front->pid == pid() && focused;
    });
    if (ready) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the " << window_.name << " window did not come to the front";
  }

  // Waits until `ax` finds the field focused in the frontmost application.
  ::testing::AssertionResult focusedIn(AtspiAccessibility& ax) const {
    std::string seen;
    bool found = eventually([&] {
      seen = textOf(elementOf(ax.systemWide().attribute(ax::kFocusedUIElement)).attribute(ax::kTitle));
      return seen == window_.field;
    });
    if (found) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the " << window_.name << " window's field \"" << window_.field
                                         << "\" was not found focused; last seen: " << seen;
  }

 private:
  qmtest::SpawnedProgram start(const ToolkitWindow& window) {
    auto arguments = window.arguments;
    arguments.push_back((scratch_ / "state").string());
    return qmtest::SpawnedProgram(Desktop::session(), window.program, arguments, kQtEnvironment);
  }

  const ToolkitWindow& window_;
  qmtest::TempDir scratch_;
  qmtest::SpawnedProgram program_;
};

// Holds the keyboard, as the global hot key's grab does while it is pressed.
class KeyboardGrab {
 public:
  KeyboardGrab() : connection_(xcb_connect(Desktop::session().display().c_str(), nullptr)) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto* reply = xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    grabbed_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
  }
  ~KeyboardGrab() {
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
    xcb_disconnect(connection_);
  }
  bool grabbed() const { return grabbed_; }

 private:
  xcb_connection_t* connection_;
  bool grabbed_ = false;
};

bool isFrontmost(const AXElement& application) {
  auto frontmost = application.attribute(ax::kFrontmost);
  return frontmost.ok() && frontmost->get<bool>() && *frontmost->get<bool>();
}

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

class ToolkitFocus : public ::testing::TestWithParam<ToolkitWindow> {};

TEST_P(ToolkitFocus, TheFocusedFieldIsFoundAlsoWhileTheHotKeyHoldsTheKeyboard) {
  OpenWindow window(GetParam());
  ASSERT_GT(window.pid(), 0);
  ASSERT_TRUE(window.inFront());
  // Made after the field took the focus, the service finds it by searching
  // (unless the process heard of it before).
  Accessibility ax;
  ASSERT_TRUE(window.focusedIn(*ax));
  AXElement app = ax->application(window.pid());
  EXPECT_EQ(elementOf(ax->systemWide().attribute(ax::kFocusedApplication)), app);

  AXElement focused = elementOf(ax->systemWide().attribute(ax::kFocusedUIElement));

  KeyboardGrab grab;
  ASSERT_TRUE(grab.grabbed());
  if (GetParam().dropsFocusWhileGrabbed) {
    EXPECT_TRUE(eventually([&] {
      auto state = focused.attribute(ax::kFocused);
      return state.ok() && *state == AXValue(false);
    }));
  }
  AXElement field = elementOf(ax->systemWide().attribute(ax::kFocusedUIElement));
  EXPECT_EQ(field, focused);
  EXPECT_EQ(textOf(field.attribute(ax::kRole)), "AXTextField");
  EXPECT_EQ(textOf(field.attribute(ax::kValue)), GetParam().value);
  EXPECT_EQ(elementOf(ax->systemWide().attribute(ax::kFocusedApplication)), app);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitFocus, ::testing::Values(kQt, kGtk3, kGtk4),
                         [](const auto& info) { return info.param.name; });

TEST(AtspiOneProcess, ServicesOneAfterAnotherGoThroughWindowsOfEveryToolkit) {
  // As the recorder, its accessibility toolkit and the UI library do in one
  // process: each makes its own service and lets it go again.
  for (const ToolkitWindow* toolkit : {&kQt, &kGtk3, &kGtk4, &kQt}) {
    SCOPED_TRACE(toolkit->name);
    Accessibility ax;
    OpenWindow window(*toolkit);
    ASSERT_TRUE(window.focusedIn(*ax));
    AXElement field = elementOf(ax->application(window.pid()).attribute(ax::kFocusedUIElement));
    EXPECT_EQ(textOf(field.attribute(ax::kValue)), toolkit->value);
  }
}

// Runs the process's default main context on a thread of its own, as Qt's
// main thread does in the application, and counts what it dispatches.
class DefaultContextThread {
 public:
  DefaultContextThread()
      : thread_([this] {
          while (!stopping_) {
            if (g_main_context_iteration(nullptr, TRUE)) ++dispatched_;
          }
        }) {}
  ~DefaultContextThread() {
    stopping_ = true;
    g_main_context_wakeup(nullptr);
    thread_.join();
  }
  int dispatched() const { return dispatched_; }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<int> dispatched_{0};
  std::thread thread_;
};

TEST(AtspiThreads, NothingOfTheBusRunsOnTheProcessDefaultContext) {
  // GTK 3 applications offer libatspi a direct connection.
  DefaultContextThread other;
  Accessibility ax;
  OpenWindow window(kGtk3);
  ASSERT_TRUE(window.focusedIn(*ax));
  AXElement field = elementOf(ax->systemWide().attribute(ax::kFocusedUIElement));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(textOf(field.attribute(ax::kValue)), kGtk3.value);
  EXPECT_EQ(other.dispatched(), 0);
}

TEST(AtspiFrontmost, AnApplicationWithoutAccessibilityInFrontHasNoFocusedElement) {
  Accessibility ax;
  OpenWindow qt(kQt);
  ASSERT_TRUE(qt.focusedIn(*ax));
  // A Tk window comes to the front: Tk offers no accessibility at all.
  qmtest::SpawnedProgram tk(Desktop::session(), "/usr/bin/python3",
                            {"-c",
                             "import tkinter\n"
                             "root = tkinter.Tk()\n"
                             "root.title('Tk Note')\n"
                             "entry = tkinter.Entry(root)\n"
                             "entry.pack()\n"
                             "root.after(100, entry.focus_force)\n"
                             "root.mainloop()\n"});
  ASSERT_TRUE(eventually([&] { return !isFrontmost(ax->application(qt.pid())); }));
  EXPECT_EQ(ax->systemWide().attribute(ax::kFocusedUIElement).error(), AXError::noValue);
  EXPECT_EQ(ax->systemWide().attribute(ax::kFocusedApplication).error(), AXError::noValue);
  // The Qt application in the back still has its field focused.
  EXPECT_EQ(textOf(elementOf(ax->application(qt.pid()).attribute(ax::kFocusedUIElement)).attribute(ax::kTitle)),
            "Subject");
}

// The Qt window's tree in detail.
class AtspiQtWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(window_.pid(), 0);
    ASSERT_TRUE(window_.focusedIn(*ax_));
  }

  Accessibility ax_;
  OpenWindow window_{kQt};
};

TEST_F(AtspiQtWindow, ReadsTheFocusedFieldItsTextSelectionAndWindow) {
  EXPECT_TRUE(ax_->isProcessTrusted());
  AXElement app = ax_->application(window_.pid());
  EXPECT_EQ(elementOf(ax_->systemWide().attribute(ax::kFocusedApplication)), app);
  AXElement subject = elementOf(ax_->systemWide().attribute(ax::kFocusedUIElement));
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

// A handle made from its parent's children knows the element's role and
// place: a window reads as one in a single batch, and as gone once its
// program has ended.
TEST(AtspiChildren, AWindowFromItsApplicationsChildrenReadsAsOneUntilItsProgramEnds) {
  Accessibility ax;
  auto window = std::make_unique<OpenWindow>(kQt);
  ASSERT_TRUE(window->focusedIn(*ax));
  auto top = ax->application(window->pid()).attribute(ax::kChildren);
  ASSERT_TRUE(top.ok());
  ASSERT_EQ(top->elements().size(), 1u);
  const AXElement handle = top->elements().front();
  const std::vector<std::string> names{std::string(ax::kRole), std::string(ax::kSubrole), std::string(ax::kTitle)};
  auto values = handle.attributes(names);
  ASSERT_TRUE(values.ok());
  ASSERT_EQ(values->size(), 3u);
  EXPECT_EQ(textOf((*values)[0]), "AXWindow");
  EXPECT_EQ(textOf((*values)[1]), "AXStandardWindow");
  EXPECT_EQ(textOf((*values)[2]), "Compose");
  EXPECT_EQ(textOf(findByTitle(handle, "Body").attribute(ax::kRole)), "AXTextArea") << "a child is no window";

  window.reset();
  EXPECT_TRUE(eventually([&] {
    auto role = handle.attribute(ax::kRole);
    return !role.ok() && role.error() == AXError::invalidUIElement;
  })) << "a gone window answers with its known role";
  EXPECT_FALSE(handle.attributes(names).ok());
}

TEST_F(AtspiQtWindow, PasswordFieldsNeverGiveTheirText) {
  AXElement app = ax_->application(window_.pid());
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

TEST_F(AtspiQtWindow, CaretMovesActionsPressAndObserversHear) {
  AXElement app = ax_->application(window_.pid());
  AXElement subject = elementOf(app.attribute(ax::kFocusedUIElement));
  ASSERT_TRUE(subject.isAttributeSettable(ax::kSelectedTextRange).value());
  ASSERT_TRUE(subject.setAttribute(ax::kSelectedTextRange, AXRange{13, 0}).ok());
  EXPECT_EQ(*subject.attribute(ax::kSelectedTextRange)->get<AXRange>(), (AXRange{13, 0}))
      << "after the emoji: 13 graphemes, 14 code points";
  EXPECT_EQ(textOf(subject.attribute(ax::kSelectedText)), "");

  std::mutex mutex;
  std::condition_variable heard;
  std::vector<std::string> notifications;
  auto observer = ax_->createObserver(window_.pid(), [&](const AXElement& element, const std::string& name) {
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
    heard.wait_for(lock, qmtest::kStepLimit, [&] {
      return std::find(notifications.begin(), notifications.end(), expected) != notifications.end();
    });
    return std::find(notifications.begin(), notifications.end(), expected) != notifications.end();
  };

  AXElement body = findByTitle(app, "Body");
  ASSERT_TRUE(body.setAttribute(ax::kFocused, true).ok());
  EXPECT_TRUE(waitFor("AXFocusedUIElementChanged Body"));
  EXPECT_EQ(elementOf(ax_->systemWide().attribute(ax::kFocusedUIElement)), body);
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
  EXPECT_TRUE(eventually([&] { return textOf(window.attribute(ax::kTitle)) == "Sent"; }));
  observer->reset();
}

// Qt tells the accessibility bus nothing when it renames a window: the
// title change can only come from the window's name on the X server.
TEST_F(AtspiQtWindow, WindowRenamesAreHeardFromTheXServer) {
  AXElement app = ax_->application(window_.pid());
  AXElement window = app.attribute(ax::kWindows)->elements().at(0);
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<AXElement> renamed;
  auto observer = ax_->createObserver(window_.pid(), [&](const AXElement& element, const std::string& name) {
    if (name != ax::kTitleChanged) return;
    std::lock_guard lock(mutex);
    renamed.push_back(element);
    heard.notify_all();
  });
  ASSERT_TRUE(observer.ok());
  ASSERT_TRUE((*observer)->addNotification(app, ax::kTitleChanged).ok());

  ASSERT_TRUE(findByTitle(app, "Send").performAction(ax::kPressAction).ok());
  std::unique_lock lock(mutex);
  ASSERT_TRUE(heard.wait_for(lock, qmtest::kStepLimit, [&] { return !renamed.empty(); }));
  EXPECT_EQ(renamed.front(), window);
  lock.unlock();
  EXPECT_TRUE(eventually([&] { return textOf(window.attribute(ax::kTitle)) == "Sent"; }));
  observer->reset();
}

}  // namespace
}  // namespace platform::native
