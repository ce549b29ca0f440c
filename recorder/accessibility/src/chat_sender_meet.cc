// The Google Meet road of the chat sender: the picture-in-picture window's
// chat first, else the Meet tab of a browser window with its side-panel
// chat. Before each step that acts on the page the Meet tab is checked to be
// still the selected one, so that nothing reaches another tab. The message
// goes in (set as the value in the picture-in-picture chat, typed in the
// side panel) and is sent through ChatComposer.
#include <functional>
#include <string>

#include "base/text.h"
#include "chat_composer.h"
#include "chat_sender_roads.h"
#include "platform/key_combination.h"

namespace plenum {

using namespace std::chrono_literals;
using S = UiElementSelector;
using Attempt = ChatSender::Attempt;
using Wrapper = ChatSender::Steps::Wrapper;

namespace {

S role(const char* r) { return S::eq("AXRole", r); }

S pipWindow() {
  return S::all({role("AXWindow"), S::descendant(10, S::inArray("AXDOMClassList", "PictureInPictureBrowserFrameView"))});
}
S pipChatInput() {
  return S::any({S::all({role("AXTextArea"), S::contains("AXDescription", "Send a message")}),
                 S::all({role("AXTextArea"), S::contains("AXPlaceholderValue", "Send a message")}),
                 S::all({role("AXTextField"), S::contains("AXDescription", "message")}), role("AXTextArea"),
                 role("AXTextField")});
}
S pipInputAfterMenu() { return S::any({role("AXTextArea"), role("AXTextField")}); }
S sidePanel() { return S::all({role("AXGroup"), S::contains("AXDescription", "Side panel")}); }
S chatInput() {
  return S::any({S::all({role("AXTextArea"), S::any({S::contains("AXDescription", "History is on"),
                                                     S::contains("AXDescription", "Send a message"),
                                                     S::contains("AXPlaceholderValue", "History is on"),
                                                     S::contains("AXPlaceholderValue", "Send a message")})}),
                 S::all({role("AXTextField"), S::contains("AXDescription", "message")})});
}
S sendButton() {
  return S::all({role("AXButton"), S::any({S::contains("AXDescription", "Send message"),
                                           S::contains("AXDescription", "Send a message"),
                                           S::contains("AXTitle", "Send message"),
                                           S::contains("AXTitle", "Send a message")})});
}
S chatButton() {
  return S::all({role("AXButton"), S::any({S::contains("AXDescription", "Chat with everyone"),
                                           S::contains("AXTitle", "Chat with everyone")})});
}
// Only a button labelled as the "More options" button is ever clicked.
S moreOptionsButton() {
  return S::all({S::any({role("AXPopUpButton"), role("AXMenuButton"), role("AXButton")}),
                 S::any({S::icontains("AXDescription", "More options"), S::icontains("AXTitle", "More options")})});
}

bool mentionsInCallMessages(ChatSender::Steps& steps, AXUIWrapper& element) {
  for (const char* attribute : {"AXTitle", "AXDescription"}) {
    auto text = steps.readText(element, attribute);
    if (text && text->find("In-call messages") != std::string::npos) return true;
  }
  return false;
}

bool pressReturn(ChatSender::Steps& steps, std::int32_t pid, platform::TypingTarget& target) {
  bool posted = steps.pressKey(platform::keycode::returnKey, 0, pid, target);
  steps.pause(50ms);
  return posted;
}

// The chat of the picture-in-picture window; nullopt when that road does not
// apply or failed before anything went out (what it wrote taken back).
std::optional<Attempt> sendThroughPip(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                                      const ChatSender::ShouldContinue& shouldContinue) {
  auto windows = steps.find(pid, pipWindow(), UiScrapingService::DEFAULT_TRAVERSAL_DEPTH, std::nullopt);
  if (windows.empty()) return std::nullopt;
  auto pip = windows.front();
  Wrapper input;
  auto inputs = steps.findUnder(pip, pipChatInput(), 20, 10);
  if (!inputs.empty()) {
    steps.logger.info("ChatSender: Chat is already open in PIP window, skipping More options interaction");
    input = inputs.front();
  } else {
    auto buttons = steps.findUnder(pip, moreOptionsButton(), 20, 1);
    if (buttons.empty()) {
      steps.logger.error("ChatSender: Could not find More options button (no button labelled More options)");
      return std::nullopt;
    }
    // The menu shows its "In-call messages" item: a menu item, else a button.
    Wrapper item;
    const auto menuShown = [&] {
      for (const auto& [itemRole, limit] : {std::pair{"AXMenuItem", 20}, std::pair{"AXButton", 30}}) {
        for (const auto& candidate : steps.findUnder(pip, role(itemRole), 50, limit)) {
          if (mentionsInCallMessages(steps, *candidate)) {
            item = candidate;
            return true;
          }
        }
      }
      return false;
    };
    const auto menu = steps.click(*buttons.front(), 1s, menuShown, 200ms);
    if (!menu.went) return std::nullopt;
    if (!menu.seen) {
      steps.logger.error("ChatSender: Could not find 'In-call messages' menu item");
      return std::nullopt;
    }
    const auto chatShown = [&] {
      auto after = steps.findUnder(pip, pipInputAfterMenu(), 20, 10);
      if (!after.empty()) input = after.front();
      return input != nullptr;
    };
    const auto chat = steps.click(*item, 1s, chatShown, 200ms);
    if (!chat.went) return std::nullopt;
    if (!chat.seen) {
      steps.logger.error("ChatSender: Could not find chat input field in PIP window");
      return std::nullopt;
    }
  }
  if (!steps.inputIsOursToReplace(*input, message)) return steps.stop(std::string(ChatSender::Steps::kUsersText));
  if (!shouldContinue()) {
    steps.logger.info("ChatSender: Recording ended before typing - aborting Google Meet send");
    return Attempt::failed;
  }
  platform::TypingTarget target;
  ChatComposer composer(steps, pid, message, input,
                        {.notEntered = "ChatSender: PIP chat input does not hold the message after setting it - "
                                       "not entered",
                         .keyNotConfirmed = "ChatSender: Message still in the PIP composer after Return key",
                         .buttonNotConfirmed = {},
                         .failed = "ChatSender: \u274c Failed to send message in the PIP window"},
                        target);
  if (!composer.write()) return std::nullopt;
  steps.pause(300ms);
  // Return goes to whatever holds the focus: the input must.
  input->setAttribute("AXFocused", true);
  Attempt attempt = composer.send({.pressKey = [&] { return pressReturn(steps, pid, target); }});
  // Nothing went out and our text was taken back: the full window may try.
  if (attempt == Attempt::failed) return std::nullopt;
  return attempt;
}

struct MeetTab {
  Wrapper window;
  Wrapper tab;
};

std::optional<MeetTab> findMeetTab(ChatSender::Steps& steps, std::int32_t pid) {
  auto windows = steps.find(pid, role("AXWindow"), 2, 20);
  if (windows.empty()) {
    steps.logger.error("ChatSender: No Chrome windows found");
    return std::nullopt;
  }
  for (const auto& window : windows) {
    for (const auto& tab : steps.findUnder(window, role("AXRadioButton"), 12, 50)) {
      for (const char* attribute : {"AXTitle", "AXDescription"}) {
        auto text = steps.readText(*tab, attribute);
        if (text && text->find("Meet - ") != std::string::npos) return MeetTab{window, tab};
      }
    }
  }
  steps.logger.error("ChatSender: No Google Meet tab found in any non-PIP Chrome window");
  return std::nullopt;
}

// Meet's chat shortcut: Control+Alt+C on Linux.
constexpr platform::KeyCombination kChatShortcut{platform::keycode::c,
                                                 platform::modifier::control | platform::modifier::option};

// Opens the side-panel chat and answers its input, `panel` holding the
// panel, the shortcut's keys going through `target`; null, logged, when
// nothing opened it. A page matches the shortcut
// by the character its key types or by the key's place, which cannot be
// told beforehand, and may ignore it: the shortcut goes by its character,
// then at the C key's place on the US layout (where the layout has "c"
// elsewhere), then the call's chat button is pressed, each way only once
// the one before was seen to open nothing. Nothing goes while the Meet tab
// is not the selected one.
Wrapper openChat(ChatSender::Steps& steps, const MeetTab& meet, Wrapper& panel, std::int32_t pid,
                 platform::TypingTarget& target) {
  Wrapper input;
  const auto opened = [&] {
    return (input = steps.findInputInContainer(panel, meet.window, sidePanel(), chatInput())) != nullptr;
  };
  // Each way acts and waits for the chat to open, as a click does.
  struct Way {
    std::string name;
    std::function<ChatSender::Steps::Click()> act;
  };
  const auto shortcutAt = [&](platform::ChordKey key) {
    ChatSender::Steps::Click pressed;
    pressed.went = steps.pressShortcut(kChatShortcut, pid, target, key);
    // Read once more at the end: a way that took effect late is not taken
    // for one that did nothing.
    pressed.seen = pressed.went && (steps.waitFor(5s, 500ms, opened) || opened());
    return pressed;
  };
  const std::string shortcut = platform::displayText(kChatShortcut);
  const Way ways[] = {
      {shortcut + " pressed by its character", [&] { return shortcutAt(platform::ChordKey::character); }},
      {shortcut + " pressed at its place on the US layout", [&] { return shortcutAt(platform::ChordKey::usPlace); }},
      {"its 'Chat with everyone' button",
       [&] {
         auto buttons = steps.findUnder(meet.window, chatButton(), 30, 1);
         if (buttons.empty()) {
           steps.logger.error("ChatSender: Could not find the 'Chat with everyone' button");
           return ChatSender::Steps::Click{};
         }
         return steps.click(*buttons.front(), 10s, opened, 500ms);
       }},
  };
  for (const Way& way : ways) {
    if (!steps.isSelected(*meet.tab)) {
      steps.logger.error("ChatSender: Google Meet tab no longer selected before opening the chat - aborting");
      return nullptr;
    }
    const auto outcome = way.act();
    if (!outcome.went) continue;
    if (outcome.seen) {
      steps.logger.info("ChatSender: Google Meet chat opened with " + way.name);
      return input;
    }
    steps.logger.info("ChatSender: " + way.name + " opened no Google Meet chat");
  }
  steps.logger.error("ChatSender: Could not find chat input field for PID " + std::to_string(pid));
  return nullptr;
}

}  // namespace

Attempt sendGoogleMeetMessage(ChatSender::Steps& steps, const std::string& message, std::int32_t pid,
                              const ChatSender::ShouldContinue& shouldContinue) {
  steps.activate(pid);
  steps.pause(500ms);

  if (auto pip = sendThroughPip(steps, message, pid, shouldContinue)) return *pip;
  if (!shouldContinue()) return Attempt::failed;
  steps.logger.info("ChatSender: PIP chat path failed, falling back to the full Meet window");

  auto meet = findMeetTab(steps, pid);
  if (!meet) return Attempt::failed;
  steps.raise(*meet->window);
  const auto selected = [&] { return steps.isSelected(*meet->tab); };
  if (!selected() && !steps.retry([&] { return steps.click(*meet->tab, 2s, selected).seen; }, 300ms)) {
    steps.logger.error("ChatSender: Failed to switch to Google Meet tab - aborting to avoid typing in wrong window");
    return Attempt::failed;
  }

  if (steps.findUnder(meet->window, role("AXButton"), 10, 1).empty()) steps.pause(1s);
  // The window the chat shortcut goes into takes every later key of the
  // message.
  platform::TypingTarget target;
  Wrapper panel;
  auto input = steps.findInputInContainer(panel, meet->window, sidePanel(), chatInput());
  if (!input) {
    steps.logger.info("ChatSender: Opening Google Meet chat with its " + platform::displayText(kChatShortcut) +
                      " shortcut (targeting PID " + std::to_string(pid) + ")");
    input = openChat(steps, *meet, panel, pid, target);
    if (!input) return Attempt::failed;
  }

  if (!steps.isSelected(*meet->tab)) {
    steps.logger.error(
        "ChatSender: Google Meet tab no longer selected before input - aborting to avoid acting on the wrong tab");
    return Attempt::failed;
  }
  if (!shouldContinue()) {
    steps.logger.info("ChatSender: Recording ended before typing - aborting Google Meet send");
    return Attempt::failed;
  }
  // Read before the input is focused or clicked: either would move the
  // caret of a user typing there.
  if (!steps.inputIsOursToReplace(*input, message)) return steps.stop(std::string(ChatSender::Steps::kUsersText));
  steps.focusInput(*input);
  steps.pause(100ms);
  ChatComposer composer(
      steps, pid, message, input,
      {.notEntered = "ChatSender: Chat input does not hold the whole message after typing - message was not entered",
       .keyNotConfirmed = "ChatSender: Message still in composer after Return key - trying Send button...",
       .buttonNotConfirmed = "ChatSender: Send button clicked but message still in composer",
       .failed = "ChatSender: \u274c Failed to send message via Return key or Send button"},
      target);
  if (!composer.type()) return composer.notEntered();

  if (!steps.isSelected(*meet->tab)) {
    steps.logger.error(
        "ChatSender: Google Meet tab no longer selected before send - aborting to avoid Return on the wrong tab");
    return composer.abandon();
  }
  return composer.send({
      .pressKey =
          [&] {
            if (!input->setAttribute("AXFocused", true)) {
              steps.logger.warn("ChatSender: Could not set focus on input field, trying Send button click...");
              return false;
            }
            return pressReturn(steps, pid, target);
          },
      .findSendButton =
          [&]() -> Wrapper {
            auto buttons = steps.pollForElementsUnderRoot(panel ? panel : meet->window, sendButton());
            if (buttons.empty()) {
              steps.logger.error("ChatSender: Could not find Send button");
              return nullptr;
            }
            return buttons.front();
          },
      .mayClickButton =
          [&] {
            if (steps.isSelected(*meet->tab)) return true;
            steps.logger.error("ChatSender: Google Meet tab no longer selected before Send-button click - aborting");
            return false;
          },
  });
}

}  // namespace plenum
