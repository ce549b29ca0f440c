#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/native/x11_workspace.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

// A client of the test display that makes application windows and, when a
// test needs one, plays the window manager's part.
class TestClient {
 public:
  explicit TestClient(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~TestClient() { xcb_disconnect(connection_); }

  xcb_window_t window(const std::string& instance, const std::string& className, std::uint32_t pid,
                      const std::string& applicationId = "") {
    xcb_window_t w = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    std::string wmClass = instance + '\0' + className + '\0';
    setText(w, XCB_ATOM_WM_CLASS, wmClass);
    setCardinals(w, "_NET_WM_PID", {pid});
    if (!applicationId.empty()) setText(w, atom("_GTK_APPLICATION_ID"), applicationId);
    xcb_map_window(connection_, w);
    sync();
    return w;
  }

  void setCardinals(xcb_window_t w, const char* name, const std::vector<std::uint32_t>& values) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, atom(name),
                        std::strcmp(name, "_NET_WM_PID") == 0 ? XCB_ATOM_CARDINAL : XCB_ATOM_WINDOW,
                        32, static_cast<std::uint32_t>(values.size()), values.data());
    sync();
  }
  void setRoot(const char* name, const std::vector<std::uint32_t>& values) {
    setCardinals(root_, name, values);
  }

  // Takes the window manager's part: announces itself and receives the
  // requests sent to the root window.
  void becomeWindowManager() {
    xcb_window_t check = window("wm", "WM", 1);
    setCardinals(check, "_NET_SUPPORTING_WM_CHECK", {check});
    setRoot("_NET_SUPPORTING_WM_CHECK", {check});
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    sync();
  }

  // The next activation request a window manager receives.
  std::optional<xcb_client_message_event_t> nextActivationRequest() {
    for (int i = 0; i < 500; ++i) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::optional<xcb_client_message_event_t> message;
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
          message = *reinterpret_cast<xcb_client_message_event_t*>(event);
        }
        std::free(event);
        if (message && message->type == atom("_NET_ACTIVE_WINDOW")) return message;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }

 private:
  void setText(xcb_window_t w, xcb_atom_t property, const std::string& text) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
  }
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_;
  xcb_window_t root_;
};

// Activations seen by an observer, on the workspace's own thread.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> names;

  void add(const RunningApplication& app) {
    std::lock_guard lock(mutex);
    names.push_back(app.name);
    changed.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, qmtest::kStepLimit, [&] { return names.size() >= count; });
  }
};

class X11WorkspaceDesktop : public ::testing::Test {
 protected:
  // The tests play the window manager's part themselves, or its absence.
  qmtest::DesktopSession session{{.windowManager = false}};
  TestClient client{session.display()};
  const RunningApplication editor{101, "Editor", "Editor"};
  const RunningApplication browser{202, "Browser", "Browser"};
  const RunningApplication notes{303, "org.example.Notes", "Notes"};
};

TEST_F(X11WorkspaceDesktop, WithoutAWindowManagerUsesTopLevelWindowsAndTheFocus) {
  client.window("editor", "Editor", 101);
  client.window("browser", "Browser", 202);
  client.window("editor", "Editor", 101);  // a second window of the editor
  client.window("notes", "Notes", 303, "org.example.Notes");
  X11Workspace workspace({});
  ASSERT_TRUE(workspace.available());

  EXPECT_EQ(workspace.runningApplications(), (std::vector{editor, browser, notes}));
  EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
  ASSERT_TRUE(workspace.activate(browser));
  EXPECT_EQ(workspace.frontmostApplication(), browser);
  ASSERT_TRUE(workspace.activate(editor));
  EXPECT_EQ(workspace.frontmostApplication(), editor);
  EXPECT_FALSE(workspace.activate(RunningApplication{999, "Gone", "Gone"}));
  EXPECT_EQ(workspace.frontmostApplication(), editor);
}

TEST_F(X11WorkspaceDesktop, ObserversHearChangesOfTheActiveWindow) {
  xcb_window_t editorWindow = client.window("editor", "Editor", 101);
  xcb_window_t browserWindow = client.window("browser", "Browser", 202);
  xcb_window_t secondEditorWindow = client.window("editor", "Editor", 101);
  client.setRoot("_NET_ACTIVE_WINDOW", {editorWindow});
  X11Workspace workspace({});
  Seen seen;
  Subscription subscription = workspace.observeActivation([&](const RunningApplication& app) { seen.add(app); });

  client.setRoot("_NET_ACTIVE_WINDOW", {browserWindow});
  ASSERT_TRUE(seen.waitFor(1));
  client.setRoot("_NET_ACTIVE_WINDOW", {secondEditorWindow});
  ASSERT_TRUE(seen.waitFor(2));
  client.setRoot("_NET_ACTIVE_WINDOW", {editorWindow});  // the same application: no news
  client.setRoot("_NET_ACTIVE_WINDOW", {browserWindow});
  ASSERT_TRUE(seen.waitFor(3));
  EXPECT_EQ(seen.names, (std::vector<std::string>{"Browser", "Editor", "Browser"}));
  EXPECT_EQ(workspace.frontmostApplication(), browser);

  subscription.reset();
  client.setRoot("_NET_ACTIVE_WINDOW", {editorWindow});
  EXPECT_EQ(workspace.frontmostApplication(), editor);
  EXPECT_EQ(seen.names.size(), 3u);
}

TEST_F(X11WorkspaceDesktop, WithAWindowManagerActivationIsAskedOfIt) {
  xcb_window_t editorWindow = client.window("editor", "Editor", 101);
  xcb_window_t browserWindow = client.window("browser", "Browser", 202);
  client.window("notes", "Notes", 303, "org.example.Notes");
  client.becomeWindowManager();
  // The window manager lists the clients it manages, bottom first.
  client.setRoot("_NET_CLIENT_LIST_STACKING", {browserWindow, editorWindow});
  client.setRoot("_NET_ACTIVE_WINDOW", {browserWindow});
  X11Workspace workspace({});

  EXPECT_EQ(workspace.runningApplications(), (std::vector{browser, editor}));
  EXPECT_EQ(workspace.frontmostApplication(), browser);
  ASSERT_TRUE(workspace.activate(editor));
  auto request = client.nextActivationRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->window, editorWindow);
  EXPECT_EQ(request->data.data32[0], 2u);  // on the user's behalf
}

}  // namespace
}  // namespace platform::native
