// The Zoom road of the chat sender: minimal or normal view, the chat panel,
// the recipient "Everyone", the text through accessibility, the Send button
// of the input's window, and the check that the input emptied. An attempt
// that fails once the text went in takes it back out.
#include "base/text.h"
#include "chat_composer.h"
#include "chat_sender_roads.h"
#include "platform/accessibility.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/localization_strings.h"

namespace plenum {

using namespace std::chrono_literals;
using S = UiElementSelector;
using L = LocalizationStrings;
using Attempt = ChatSender::Attempt;

namespace {

// The Zoom application's own name, which its non-meeting windows carry.
constexpr std::string_view kZoomDomainName = "zoom.us";

S roleWith(const char* role, S test) { return S::all({S::eq("AXRole", role), std::move(test)}); }

S meetingMenu() { return roleWith("AXMenuBarItem", S::translate("AXTitle", L::zoomMeetingMenu(), S::MatchType::equals)); }
S exitMinimalItem() {
  return roleWith("AXMenuItem", S::translate("AXTitle", L::zoomExitMinimalView(), S::MatchType::contains));
}
S viewMenu() { return roleWith("AXMenuBarItem", S::translate("AXTitle", L::zoomViewMenu(), S::MatchType::equals)); }
S showChatItem() { return roleWith("AXMenuItem", S::translate("AXTitle", L::zoomShowChat(), S::MatchType::equals)); }
S meetingWindow() { return roleWith("AXWindow", S::translate("AXTitle", L::zoomMeetingWindow(), S::MatchType::contains)); }
S chatMenuItem() {
  return roleWith("AXMenuItem", S::any({S::translate("AXTitle", L::zoomShowChat(), S::MatchType::equals),
                                        S::translate("AXTitle", L::zoomCloseChat(), S::MatchType::equals),
                                        S::eq("AXTitle", "Chat")}));
}
S everyoneTab() {
  return S::all({S::eq("AXRoleDescription", "Tab"),
                 S::translate("AXDescription", L::zoomEveryoneTab(), S::MatchType::contains)});
}
S zoomChatInput() {
  return roleWith("AXTextArea", S::any({S::translate("AXDescription", L::zoomChatInputPlaceholder(), S::MatchType::contains),
                                        S::eq("AXDescription", "Type message here"),
                                        S::eq("AXPlaceholderValue", "Type message here")}));
}
S zoomSendButton() {
  return roleWith("AXButton", S::any({S::translate("AXDescription", L::zoomSendButton(), S::MatchType::contains),
                                      S::translate("AXTitle", L::zoomSendButton(), S::MatchType::contains)}));
}

// The menu bar of the focused application; null (with `failure` logged at
// `error` or debug level) when it cannot be read.
std::shared_ptr<AXUIWrapper> focusedMenuBar(ChatSender::Steps& steps, bool error) {
  auto log = [&](const char* line) { error ? steps.logger.error(line) : steps.logger.debug(line); };
  auto systemWide = steps.toolkit.newWrapper(steps.toolkit.services().accessibility->systemWide());
  auto app = steps.readElement(*systemWide, "AXFocusedApplication");
  if (!app) {
    log("ChatSender: Could not get focused application");
    return nullptr;
  }
  auto bar = steps.readElement(*app, "AXMenuBar");
  if (!bar) log("ChatSender: Could not get AXMenuBar from focused app");
  return bar;
}

bool isMinimalView(ChatSender::Steps& steps) {
  auto bar = focusedMenuBar(steps, false);
  if (!bar) return false;
  auto menus = steps.findUnder(bar, meetingMenu(), 3, 1);
  if (menus.empty()) {
    steps.logger.debug("ChatSender: Could not find 'Meeting' menu bar item");
    return false;
  }
  return !steps.findUnder(menus.front(), exitMinimalItem(), 5, 1).empty();
}

bool openChatFromMenuBar(ChatSender::Steps& steps) {
  auto bar = focusedMenuBar(steps, true);
  if (!bar) return false;
  auto views = steps.findUnder(bar, viewMenu(), 3, 1);
  if (views.empty()) {
    steps.logger.error("ChatSender: Could not find 'View' menu bar item");
    return false;
  }
  auto items = steps.findUnder(views.front(), showChatItem(), 5, 1);
  if (items.empty()) {
    steps.logger.warn("ChatSender: Could not find 'Show chat' menu item - chat may already be open");
    return true;
  }
  if (!items.front()->performAction("AXPress")) {
    steps.logger.error("ChatSender: Failed to click 'Show chat' menu item");
    return false;
  }
  steps.pause(1s);
  return true;
}

// Turns the desktop-switching preference on for the send and back afterwards.
class SpacePreferenceScope {
 public:
  explicit SpacePreferenceScope(ChatSender::Steps& steps) : steps_(steps) {
    std::optional<bool> current = steps.spaces ? steps.spaces->read() : std::nullopt;
    if (!current) {
      // Nothing was read: the window manager alone decides whether
      // activating the meeting window switches desktops.
      steps.logger.info(
          "ChatSender: 'Switch to Space with open windows' preference does not apply on this desktop; "
          "the window manager decides");
      return;
    }
    const bool enabled = *current;
    steps.logger.info(std::string("ChatSender: macOS 'Switch to Space with open windows' preference: ") +
                      (enabled ? "enabled" : "disabled"));
    if (enabled) return;
    steps.logger.warn("ChatSender: System preference for automatic Space switching is DISABLED");
    steps.logger.warn("ChatSender: Temporarily enabling it to allow Space switching for chat...");
    changed_ = steps.spaces->write(true);
  }
  ~SpacePreferenceScope() {
    if (changed_ && steps_.spaces->write(false)) {
      steps_.logger.info("ChatSender: Restored the Space switching preference to disabled");
    }
  }
  SpacePreferenceScope(const SpacePreferenceScope&) = delete;
  SpacePreferenceScope& operator=(const SpacePreferenceScope&) = delete;

 private:
  ChatSender::Steps& steps_;
  bool changed_ = false;
};

std::shared_ptr<AXUIWrapper> chooseMeetingWindow(ChatSender::Steps& steps, const ChatSender::Steps::Wrappers& windows) {
  for (const auto& window : windows) {
    auto title = steps.readText(*window, "AXTitle");
    if (!title || !L::contains(*title, L::zoomMeetingWindow())) continue;
    if (base::text::toLower(*title).find(kZoomDomainName) != std::string::npos) continue;
    steps.logger.info("ChatSender: Selected meeting window with title: '" + *title + "'");
    return window;
  }
  steps.logger.warn("ChatSender: Using first window as fallback: '" +
                    steps.readText(*windows.front(), "AXTitle").value_or("") + "'");
  return windows.front();
}

bool openChatInNormalView(ChatSender::Steps& steps, std::int32_t pid) {
  steps.logger.info("ChatSender: Zoom is in normal view mode - using standard chat open method");
  // Every meeting-titled window, so that Zoom's own windows can be passed over.
  auto windows = steps.pollForElements(pid, meetingWindow(), 3, 10, 5s);
  if (windows.empty()) {
    steps.logger.error("ChatSender: No Zoom Meeting window found - meeting may not be started yet");
    return false;
  }
  auto window = chooseMeetingWindow(steps, windows);
  steps.raise(*window);
  auto items = steps.pollForElements(pid, chatMenuItem(), 10, 1, 2s);
  if (items.empty()) {
    steps.logger.warn("ChatSender: Could not find chat menu item, assuming chat might be open");
    return true;
  }
  auto title = steps.readText(*items.front(), "AXTitle");
  if (title && L::matches(*title, L::zoomCloseChat())) return true;
  if (!items.front()->performAction("AXPress")) {
    steps.logger.warn("ChatSender: Failed to click 'Show chat' menu item");
    return false;
  }
  if (!steps.waitForTextArea(pid)) steps.logger.warn("ChatSender: Could not verify chat panel opened, continuing anyway");
  return true;
}

void selectEveryone(ChatSender::Steps& steps, std::int32_t pid) {
  auto tabs = steps.find(pid, everyoneTab(), 15, 5);
  if (tabs.empty()) {
    steps.logger.warn("ChatSender: 'Everyone' tab not found - chat may already be in correct mode");
    return;
  }
  auto tab = tabs.front();
  auto description = steps.readText(*tab, "AXDescription").value_or("");
  steps.logger.info("ChatSender: Found 'Everyone' tab - description: '" + description + "'");
  if (description.find("selected") != std::string::npos) return;
  steps.logger.info("ChatSender: 'Everyone' tab not selected, clicking it...");
  const auto selected = [&] { return steps.describedSelected(*tab); };
  if (!steps.retry([&] { return steps.click(*tab, 2s, selected, 200ms).seen; }, 200ms)) {
    steps.logger.warn("ChatSender: Could not select 'Everyone' tab - message may go to wrong recipient");
  }
}

}  // namespace

Attempt sendZoomMessage(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                        const ChatSender::ShouldContinue& shouldContinue) {
  steps.logger.info("ChatSender: Sending message to Zoom (PID: " + std::to_string(pid) + ")");
  steps.logger.info("ChatSender: Bringing Zoom to foreground to enable Space switching...");
  steps.activate(pid);
  steps.pause(300ms);

  std::optional<SpacePreferenceScope> spaces;
  if (isMinimalView(steps)) {
    steps.logger.info("ChatSender: Zoom is in minimal view mode - using menu bar method to open chat");
    if (!openChatFromMenuBar(steps)) {
      steps.logger.error("ChatSender: Failed to open chat via menu bar in minimal view mode");
      return Attempt::failed;
    }
  } else {
    spaces.emplace(steps);
    if (!openChatInNormalView(steps, pid)) return Attempt::failed;
  }
  selectEveryone(steps, pid);

  steps.logger.info("ChatSender: Finding Zoom chat input field...");
  auto input = steps.findVisibleElementPolling(pid, zoomChatInput());
  if (!input) {
    input = steps.restoreMinimizedWindow(pid, zoomChatInput(), 10, "ChatSender: Zoom chat window is minimized - restoring it",
                                         true);
  }
  if (!input) {
    steps.logger.error("ChatSender: Could not find a usable Zoom chat input field for PID " + std::to_string(pid));
    return Attempt::failed;
  }

  if (!steps.inputIsOursToReplace(*input, message)) return steps.stop(std::string(ChatSender::Steps::kUsersText));
  if (!shouldContinue()) {
    steps.logger.info("ChatSender: Recording ended before sending - aborting Zoom send");
    return Attempt::failed;
  }
  // From here on an attempt that fails takes its text back out: left in the
  // input, it would go out with the user's next message in the chat.
  platform::TypingTarget target;
  ChatComposer composer(steps, pid, message, input,
                        {.notEntered = "ChatSender: The Zoom chat input does not show the message set in it"}, target);
  if (!composer.write()) return composer.notEntered();
  auto button = steps.findSendButton(*input, zoomSendButton(), 15, 10);
  if (!button) {
    steps.logger.error("ChatSender: Could not find Send button for Zoom");
    return composer.abandon();
  }
  if (!steps.mayClickSendButton(pid)) return composer.abandon();
  const auto clicked = steps.click(*button, 2s, [&] { return steps.holdsNoText(*input); });
  if (!clicked.went) {
    steps.logger.error("ChatSender: \u274c Failed to click Send button");
    return composer.abandon();
  }
  if (clicked.seen) return Attempt::sent;
  steps.logger.warn("ChatSender: Send button clicked but input not cleared - the message may have been sent, not retrying");
  return Attempt::unconfirmed;
}

}  // namespace plenum
