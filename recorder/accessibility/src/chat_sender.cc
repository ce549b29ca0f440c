#include "plenum/accessibility/chat_sender.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "chat_sender_roads.h"
#include "chat_sender_steps.h"
#include "platform/accessibility.h"
#include "platform/key_combination.h"
#include "platform/synthetic_keyboard.h"
#include "platform/workspace.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/mouse_simulation.h"
#include "plenum/accessibility/sleeper.h"

namespace plenum {

using namespace std::chrono_literals;
using Steps = ChatSender::Steps;

namespace {
constexpr auto kRetryBudget = 60s;
constexpr auto kRetryPause = 1s;
constexpr auto kKeyPause = 20ms;
// How long an element scrolled into view may take to show where its box
// then lies (a browser scrolls on its page's own turn).
constexpr auto kScrollLimit = 2s;
// How long a click into a chat input may take to focus it.
constexpr auto kFocusLimit = 2s;

// The message as a chat input is to take it: each line end ("\r\n", "\r" or
// "\n") one new line, and every other control character (C0, DEL, C1) a
// space, since typed it would act as a key (a Tab moves the focus on to the
// page's next control, an Escape may close the chat). `controls` gets each
// control character replaced, once, in order of first appearance.
std::string asChatText(std::string_view message, std::vector<char32_t>& controls) {
  std::string text;
  text.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const std::size_t length = std::max<std::size_t>(base::text::utf8SequenceLength(message, i), 1);
    const std::optional<char32_t> character = base::text::codePointAt(message, i);
    const std::string_view bytes = message.substr(i, length);
    i += length;
    if (character == U'\r') {
      text += '\n';
      if (i < message.size() && message[i] == '\n') ++i;
    } else if (character && *character != U'\n' && base::text::isControl(*character)) {
      text += ' ';
      if (std::find(controls.begin(), controls.end(), *character) == controls.end()) controls.push_back(*character);
    } else {
      text += bytes;
    }
  }
  return text;
}
}  // namespace

// Per application: the lock under which its sends run one at a time, the
// part of a message of ours its chat input was left holding, and whether its
// send key was seen changing the text instead of sending it (guarded by
// that lock).
struct ChatSender::Applications {
  struct Application {
    std::mutex sending;
    std::string leftover;
    bool sendKeyChangesText = false;
  };
  std::mutex mutex;
  std::map<std::int32_t, std::shared_ptr<Application>> byPid;
  std::shared_ptr<Application> forPid(std::int32_t pid) {
    std::lock_guard lock(mutex);
    auto& slot = byPid[pid];
    if (!slot) slot = std::make_shared<Application>();
    return slot;
  }
};

std::string_view ChatSender::toString(ChatSendResult result) {
  switch (result) {
    case ChatSendResult::sent: return "sent";
    case ChatSendResult::timeout: return "timeout";
    case ChatSendResult::cancelled: return "cancelled";
    case ChatSendResult::unconfirmed: return "unconfirmed";
    case ChatSendResult::refused: return "refused";
    case ChatSendResult::stopped: return "stopped";
  }
  return "timeout";
}

std::string_view ChatSender::protocolStatus(ChatSendResult result) {
  const bool notSent = result == ChatSendResult::unconfirmed || result == ChatSendResult::refused ||
                       result == ChatSendResult::stopped;
  return toString(notSent ? ChatSendResult::timeout : result);
}

std::optional<ChatSender::ChatSendResult> ChatSender::resultFromString(std::string_view text) {
  for (auto r : {ChatSendResult::sent, ChatSendResult::timeout, ChatSendResult::cancelled}) {
    if (toString(r) == text) return r;
  }
  return std::nullopt;
}

ChatSender::ChatSender(AxToolkit& toolkit, std::shared_ptr<SpaceSwitchingPreference> spaces)
    : toolkit_(toolkit),
      spaces_(std::move(spaces)),
      logger_(toolkit.services().log, std::string(kPlenumSubsystem), "ChatSender"),
      applications_(std::make_unique<Applications>()) {}

ChatSender::~ChatSender() = default;

namespace {
struct Road {
  ChatRoad send;
  // Whether the road types the message as keys (rather than setting it as
  // the input's value).
  bool typesKeys;
};

std::optional<Road> roadFor(std::string_view platform) {
  const std::string name = base::text::asciiLower(platform);
  if (name == "zoom") return Road{&sendZoomMessage, false};
  if (name == "teams") return Road{&sendTeamsMessage, true};
  if (name == "google_meet" || name == "google-meet" || name == "google_meet_chromium" ||
      name == "google_meet_safari") {
    return Road{&sendGoogleMeetMessage, true};
  }
  return std::nullopt;
}
}  // namespace

base::Result<std::string> ChatSender::prepare(std::string_view message, std::string_view platform) const {
  std::vector<char32_t> controls;
  std::string text = asChatText(message, controls);
  if (base::text::trim(text).empty()) {
    // Sending nothing would send whatever the input holds.
    logger_.error("ChatSender: The message is empty - nothing to send");
    return base::failure("chat.empty", "The message is empty");
  }
  // Found mid-text, after part of the message went in, a character that
  // cannot be typed would fail every attempt the same way.
  const auto road = roadFor(platform);
  const auto& keyboard = toolkit_.services().keyboard;
  base::Status typeable;
  if (road && road->typesKeys && keyboard) {
    // The roads type a message line by line and press its line breaks as
    // keys of their own (Shift+Return): what the keyboard types is each
    // line, and each line break is that chord.
    for (std::size_t at = 0; typeable && at <= text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      typeable = keyboard->checkText(std::string_view(text).substr(at, end - at));
      at = end + 1;
    }
    if (typeable && text.find('\n') != std::string::npos) {
      if (auto lineBreak = keyboard->checkChord(Steps::kLineBreak); !lineBreak) {
        typeable = base::failure(lineBreak.error().code, Steps::lineBreaksUnpressable(lineBreak.error()));
      }
    }
  } else if (!base::text::isValidUtf8(text)) {
    typeable = base::failure("keyboard.invalidText", "The text is not valid UTF-8");
  }
  if (!typeable) {
    logger_.error("ChatSender: The message cannot be sent, nothing was done: " + typeable.error().message);
    return base::failure(typeable.error());
  }
  for (char32_t control : controls) {
    logger_.warn("ChatSender: The message holds the control character " + base::text::codePointName(control) +
                 ", which would act as a key - it goes in as a space");
  }
  return text;
}

ChatSender::Attempt ChatSender::sendChatMessageAttempt(const std::string& message, std::string_view platform,
                                                       std::int32_t pid, const ShouldContinue& shouldContinue) {
  auto text = prepare(message, platform);
  if (!text) return Attempt::failed;
  std::string stopReason;
  const Attempt attempt = sendPrepared(*text, platform, pid, shouldContinue, stopReason);
  if (attempt == Attempt::stopped) {
    logger_.error("ChatSender: The " + std::string(platform) + " message was not sent, and another attempt would "
                  "fail the same way: " + stopReason);
  }
  return attempt;
}

ChatSender::Attempt ChatSender::sendPrepared(const std::string& text, std::string_view platform, std::int32_t pid,
                                             const ShouldContinue& shouldContinue, std::string& stopReason) {
  if (toolkit_.guard().shouldBlockAx(pid, "ChatSender")) {
    logger_.warn("ChatSender: skipping send, Chromium AX is disabled");
    return Attempt::failed;
  }
  const auto road = roadFor(platform);
  if (!road) {
    logger_.warn("ChatSender: Unsupported platform '" + std::string(platform) + "'");
    return Attempt::failed;
  }
  auto application = applications_->forPid(pid);
  std::lock_guard serialised(application->sending);
  Steps steps(toolkit_, logger_, spaces_.get(), application->leftover, application->sendKeyChangesText);
  const Attempt attempt = road->send(steps, text, pid, shouldContinue);
  if (attempt == Attempt::stopped) stopReason = steps.stopReason;
  return attempt;
}

bool ChatSender::sendChatMessage(const std::string& message, std::string_view platform, std::int32_t pid,
                                 const ShouldContinue& shouldContinue) {
  return sendChatMessageAttempt(message, platform, pid, shouldContinue) == Attempt::sent;
}

ChatSender::ChatSendOutcome ChatSender::sendChatMessageWithRetry(const std::string& message,
                                                                 std::string_view platform,
                                                                 const PidProvider& pidProvider,
                                                                 const ShouldContinue& shouldContinue) {
  const auto text = prepare(message, platform);
  if (!text) return {ChatSendResult::refused, text.error().message};
  Sleeper& sleeper = toolkit_.sleeper();
  const auto deadline = sleeper.clock().monotonicNow() + kRetryBudget;
  int attempts = 0;
  const auto stopped = [&](ChatSendResult result, std::string reason) -> ChatSendOutcome {
    logger_.error("ChatSender: Stopped retrying " + std::string(platform) + " message after " +
                  std::to_string(attempts) + " attempt(s): " + std::string(toString(result)) +
                  (reason.empty() ? "" : " - " + reason));
    return {result, std::move(reason)};
  };
  if (shouldContinue()) {
    while (sleeper.clock().monotonicNow() < deadline) {
      auto pid = pidProvider ? pidProvider() : std::nullopt;
      if (pid && *pid != 0) {
        std::string stopReason;
        Attempt attempt = sendPrepared(*text, platform, *pid, shouldContinue, stopReason);
        if (attempt == Attempt::sent) return {ChatSendResult::sent, {}};
        if (attempt == Attempt::unconfirmed) {
          ++attempts;
          return stopped(ChatSendResult::unconfirmed, {});
        }
        // Every further attempt would fail the same way.
        if (attempt == Attempt::stopped) {
          ++attempts;
          return stopped(ChatSendResult::stopped, std::move(stopReason));
        }
      }
      sleeper.pause(kRetryPause);
      ++attempts;
      if (!shouldContinue()) break;
    }
  }
  return stopped(shouldContinue() ? ChatSendResult::timeout : ChatSendResult::cancelled, {});
}

// --- Shared steps.

std::optional<platform::AXValue> Steps::read(AXUIWrapper& element, std::string_view attribute) {
  return element.readFresh(attribute);
}

std::optional<std::string> Steps::readText(AXUIWrapper& element, std::string_view attribute) {
  auto value = read(element, attribute);
  const auto* text = value ? value->get<std::string>() : nullptr;
  return text ? std::optional(*text) : std::nullopt;
}

std::optional<bool> Steps::readBool(AXUIWrapper& element, std::string_view attribute) {
  auto value = read(element, attribute);
  const auto* flag = value ? value->get<bool>() : nullptr;
  return flag ? std::optional(*flag) : std::nullopt;
}

Steps::Wrapper Steps::readElement(AXUIWrapper& element, std::string_view attribute) {
  auto value = read(element, attribute);
  const auto* found = value ? value->get<platform::AXElement>() : nullptr;
  return found ? toolkit.newWrapper(*found) : nullptr;
}

bool Steps::isSelected(AXUIWrapper& element) {
  // A browser's tab tells its selection in its value (1) or, as the page
  // tabs of AT-SPI do, in AXSelected (their value is a checked state that a
  // tab never has).
  if (readBool(element, "AXSelected") == true) return true;
  auto value = read(element, "AXValue");
  if (!value) return false;
  if (const auto* flag = value->get<bool>()) return *flag;
  auto number = value->number();
  return number && *number == 1;
}

void Steps::pause(Duration duration) { toolkit.sleeper().pause(duration); }

bool Steps::waitFor(Duration limit, Duration step, const std::function<bool()>& test) {
  Sleeper& sleeper = toolkit.sleeper();
  const auto start = sleeper.clock().monotonicNow();
  while (sleeper.clock().monotonicNow() - start < limit) {
    if (test()) return true;
    sleeper.pause(step);
  }
  return false;
}

bool Steps::waitForNonEmptyValue(AXUIWrapper& element) {
  return waitFor(2s, 100ms, [&] {
    auto text = readText(element, "AXValue");
    return text && !base::text::trim(*text).empty();
  });
}

bool Steps::holdsNoText(AXUIWrapper& element) {
  auto text = readText(element, "AXValue");
  return text && base::text::trim(*text).empty();
}

bool Steps::waitForValueContaining(AXUIWrapper& element, const std::string& text) {
  return waitFor(2s, 100ms, [&] {
    auto value = readText(element, "AXValue");
    return value && base::text::containsAsShown(*value, text);
  });
}

bool Steps::describedSelected(AXUIWrapper& element) {
  auto description = readText(element, "AXDescription");
  return description && description->find("selected") != std::string::npos;
}

bool Steps::waitForTextArea(int pid) {
  return waitFor(2s, 100ms, [&] { return !find(pid, UiElementSelector::eq("AXRole", "AXTextArea"), 15, 1).empty(); });
}

bool Steps::waitUntil(const std::function<bool()>& test) { return waitFor(3s, 200ms, test); }

Steps::Wrappers Steps::pollForElements(int pid, const UiElementSelector& selector, int depth, std::size_t limit,
                                       Duration timeout) {
  Wrappers found;
  waitFor(timeout, 200ms, [&] {
    found = find(pid, selector, depth, limit);
    return !found.empty();
  });
  return found;
}

Steps::Wrappers Steps::pollForElementsUnderRoot(const Wrapper& root, const UiElementSelector& selector) {
  Wrappers found;
  waitFor(2s, 200ms, [&] {
    found = findUnder(root, selector, 30, 20);
    return !found.empty();
  });
  return found;
}

Steps::Wrappers Steps::find(int pid, const UiElementSelector& selector, int depth, std::optional<std::size_t> limit) {
  return toolkit.scraping().findElements(pid, "", selector, depth, limit);
}

Steps::Wrappers Steps::findUnder(const Wrapper& root, const UiElementSelector& selector, int depth,
                                 std::optional<std::size_t> limit) {
  return toolkit.scraping().findElements(root, "", selector, depth, limit);
}

Steps::Wrapper Steps::firstVisible(const Wrappers& candidates) {
  for (const auto& candidate : candidates) {
    auto window = readElement(*candidate, "AXWindow");
    if (!window) continue;
    if (readBool(*window, "AXMinimized") == true) continue;
    return candidate;
  }
  return nullptr;
}

Steps::Wrapper Steps::findVisibleElement(int pid, const UiElementSelector& selector) {
  return firstVisible(find(pid, selector, 40, 5));
}

Steps::Wrapper Steps::findVisibleElementPolling(int pid, const UiElementSelector& selector) {
  return firstVisible(pollForElements(pid, selector, 10, 5, 3s));
}

Steps::Wrapper Steps::findInputInContainer(Wrapper& holder, const Wrapper& root, const UiElementSelector& container,
                                           const UiElementSelector& input) {
  auto containers = findUnder(root, container, 20, 1);
  holder = containers.empty() ? nullptr : containers.front();
  if (!holder) return nullptr;
  auto inputs = findUnder(holder, input, 30, 5);
  return inputs.empty() ? nullptr : inputs.front();
}

Steps::Wrapper Steps::findSendButton(AXUIWrapper& input, const UiElementSelector& button, int depth,
                                    std::size_t limit) {
  auto window = readElement(input, "AXWindow");
  if (!window) {
    logger.error("ChatSender: The chat input has no window - the Send button cannot be looked for");
    return nullptr;
  }
  auto found = findUnder(window, button, depth, limit);
  return found.empty() ? nullptr : found.front();
}

Steps::Wrapper Steps::restoreMinimizedWindow(int pid, const UiElementSelector& input, int depth, const char* line,
                                             bool polling) {
  for (const auto& candidate : find(pid, input, depth, 5)) {
    auto window = readElement(*candidate, "AXWindow");
    if (!window || readBool(*window, "AXMinimized") != true) continue;
    logger.info(line);
    window->setAttribute("AXMinimized", false);
    window->makeFrontmost();
    Wrapper found;
    waitFor(3s, 200ms, [&] {
      found = polling ? findVisibleElementPolling(pid, input) : findVisibleElement(pid, input);
      return found != nullptr;
    });
    return found;
  }
  return nullptr;
}

bool Steps::retry(const std::function<bool()>& attempt, Duration pauseTime) {
  for (int i = 0; i < 3; ++i) {
    if (attempt()) return true;
    if (i < 2) pause(pauseTime);
  }
  return false;
}

namespace {

// The element as a log line names it: its title, description or role (never
// its value, which may be the user's text).
std::string nameOf(Steps& steps, AXUIWrapper& element) {
  for (const char* attribute : {"AXTitle", "AXDescription", "AXRole"}) {
    auto text = steps.readText(element, attribute);
    if (text && !text->empty()) return "'" + *text + "'";
  }
  return "the element";
}

// Why a pointer click at the element's centre would not reach it: its box
// cannot be read, another window is on top there (or which one cannot be
// told), or inside its window something else is shown there (`covered`
// set) or what is shown there cannot be told. nullopt when it would.
std::optional<std::string> whyPointerMisses(MouseSimulation& mouse, AXUIWrapper& element, bool& covered) {
  covered = false;
  auto point = mouse.clickPoint(element, 0, 0);
  if (!point) return "its position cannot be read";
  if (auto missed = mouse.whyClickMissesWindow(element, *point)) return missed;
  auto missed = mouse.whyClickMissesElement(element, *point);
  if (!missed) return std::nullopt;
  covered = missed->covered;
  return missed->why;
}

}  // namespace

Steps::Click Steps::click(AXUIWrapper& element, Duration bound, const std::function<bool()>& outcome,
                          Duration step) {
  MouseSimulation& mouse = toolkit.mouse();
  Click click;
  // Read once more at the end: an outcome that came late is not taken for
  // none.
  const auto awaitOutcome = [&] { click.seen = waitFor(bound, step, outcome) || outcome(); };
  bool covered = false;
  std::optional<std::string> refused = whyPointerMisses(mouse, element, covered);
  // A panel that clips the element keeps its box where something else shows:
  // scrolled into view, it is clicked where it then is. Where what is shown
  // cannot be told, scrolling would tell no more.
  if (refused && covered) {
    logger.info("ChatSender: " + *refused + " - scrolling " + nameOf(*this, element) + " into view");
    if (element.performAction("AXScrollToVisible")) {
      waitFor(kScrollLimit, 100ms, [&] {
        element.clearCache();
        refused = whyPointerMisses(mouse, element, covered);
        return !refused || !covered;
      });
    }
  }
  // Checked again with the click itself, right before the press.
  if (!refused) {
    if (mouse.clickElement(element, 0, 0, true, true, awaitOutcome)) {
      logger.info("ChatSender: Clicked " + nameOf(*this, element) + " with the pointer");
      click.went = true;
      return click;
    }
    refused = "the pointer click was refused or failed";
  }
  if (element.performAction("AXPress")) {
    logger.info("ChatSender: Pressed " + nameOf(*this, element) +
                " through its accessibility action - not with the pointer: " + *refused);
    click.went = true;
    awaitOutcome();
    return click;
  }
  logger.error("ChatSender: Could not press " + nameOf(*this, element) + " - not clicked with the pointer: " +
               *refused + "; its accessibility action failed too");
  return click;
}

void Steps::focusInput(AXUIWrapper& input) {
  const auto focused = [&] {
    if (readBool(input, "AXFocused") != true) return false;
    auto window = readElement(input, "AXWindow");
    return window && readBool(*window, "AXMain") == true;
  };
  if (focused()) return;
  if (click(input, kFocusLimit, focused).seen) return;
  input.setAttribute("AXFocused", true);
}

namespace {

// Posts `chord` into the window of `pid` that `target` holds, logging
// why when it could not be.
base::Status postChordLogged(Steps& steps, platform::KeyCombination chord, int pid, platform::TypingTarget& target,
                             platform::ChordKey key) {
  const auto& keyboard = steps.toolkit.services().keyboard;
  if (!keyboard) return base::failure("keyboard.unsupported", "There is no keyboard to post keys with");
  auto status = keyboard->postChordToProcess(pid, chord, target, key);
  if (status.ok()) return status;
  if (status.error().code == Steps::kLockedModifier) {
    steps.logger.warn("ChatSender: A locked modifier would change " + platform::displayText(chord) + " - not pressed");
  } else if (status.error().code == Steps::kSameKey) {
    steps.logger.info("ChatSender: " + platform::displayText(chord) +
                      " is pressed at its place on the US layout already - not pressed again");
  } else {
    steps.logger.warn("ChatSender: Could not post keys: " + status.error().message);
  }
  return status;
}

}  // namespace

base::Status Steps::postKey(std::uint16_t keyCode, std::uint32_t modifiers, int pid, platform::TypingTarget& target) {
  return postChordLogged(*this, {keyCode, modifiers}, pid, target, platform::ChordKey::character);
}

bool Steps::pressShortcut(platform::KeyCombination chord, int pid, platform::TypingTarget& target,
                          platform::ChordKey key) {
  return postChordLogged(*this, chord, pid, target, key).ok();
}

bool Steps::pressKey(std::uint16_t keyCode, std::uint32_t modifiers, int pid, platform::TypingTarget& target) {
  return postKey(keyCode, modifiers, pid, target).ok();
}

bool Steps::pressCommandKey(std::uint16_t keyCode, int pid, platform::TypingTarget& target) {
  bool posted = pressKey(keyCode, platform::modifier::command, pid, target);
  pause(kKeyPause);
  return posted;
}

std::optional<platform::TypedText> Steps::typeText(const std::string& text, int pid, platform::TypingTarget& target) {
  const auto& keyboard = toolkit.services().keyboard;
  if (!keyboard) return std::nullopt;
  auto typed = keyboard->typeTextToProcess(pid, text, target);
  if (!typed.ok()) logger.warn("ChatSender: Could not type the message: " + typed.error().message);
  pause(kKeyPause);
  if (!typed.ok()) return std::nullopt;
  return *typed;
}

void Steps::releaseTypingKeys() {
  if (const auto& keyboard = toolkit.services().keyboard) keyboard->releaseTypingKeys();
}

void Steps::activate(int pid) {
  const auto& workspace = toolkit.services().workspace;
  if (!workspace) return;
  for (const auto& app : workspace->runningApplications()) {
    if (app.pid == pid) {
      workspace->activate(app);
      return;
    }
  }
}

bool Steps::mayClickSendButton(int pid) {
  const auto& workspace = toolkit.services().workspace;
  auto front = workspace ? workspace->frontmostApplication() : std::nullopt;
  if (front && front->pid == pid) return true;
  logger.error("ChatSender: The meeting's application is no longer in front - not clicking the Send button");
  return false;
}

void Steps::raise(AXUIWrapper& window) {
  window.makeFrontmost();
  window.makeMain();
  window.performAction("AXRaise");
  pause(300ms);
}

ChatSender::Attempt Steps::stop(std::string reason) {
  stopReason = std::move(reason);
  return Attempt::stopped;
}

bool Steps::inputIsOursToReplace(AXUIWrapper& input, const std::string& message) {
  auto value = readText(input, "AXValue");
  if (!value || base::text::trim(*value).empty() || base::text::sameAsShown(message, *value)) return true;
  if (!leftover.empty() && base::text::sameAsShown(leftover, *value)) return true;
  logger.warn("ChatSender: The chat input holds text that is not ours - not sending, to keep the user's draft");
  return false;
}

}  // namespace plenum
