// The chat message of a recording reaches a Google Meet call in real
// Chromium through the real plenumhost: Debian's Chromium started as users
// start it (no forced renderer accessibility) on a stand-in call page whose
// chat side panel is labelled as the web client labels it, opened with
// Meet's chat shortcut and sending on Return. The message holds letters the
// US keyboard lacks and a line break; the page must receive it exactly once,
// and the X keyboard map must be as before plenumhost started once the
// message is sent and after plenumhost exited (keys mapped for the missing
// letters given back). A user writing Russian with Caps Lock on gets a
// message of Latin letters (more than the map has keys to spare), a Tab and
// an Escape as written (the controls as spaces), and keeps the layout and
// the lock. So do users of the keyboards people have: a third layout (Greek)
// in use with Caps Lock, Caps Lock that Shift does not cancel
// (caps:internal), Shift Lock on (Return arrives with Shift: the message
// must leave without a line break added), a layout without Latin letters,
// and a 400-character message of mixed scripts typed in many runs.
//
// With QM_KEYMAP_DUMPS naming a folder, the test writes the two keyboard map
// dumps of each case there.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "testing/chromium_browser.h"
#include "testing/core_script.h"
#include "testing/desktop_keyboard.h"
#include "testing/desktop_session.h"
#include "testing/kestrel_trace.h"
#include "testing/meet_stand_in.h"
#include "testing/plenum_client.h"
#include "testing/plenum_host_environment.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kToken = "upload-token-meet-chat";
// "ü", "ß" and "ж" are not on the US keyboard; the line break is typed as
// Shift+Return.
const std::string kMessage = "Notes: Gr\u00fc\u00dfe \u0436\nThis call is recorded";

// The call page: the call registered in the Meet database, the call
// controls, and the chat side panel, closed until Meet's chat shortcut
// (Control+Alt+C) or the chat button opens it. Return in the composer sends
// its text to the site and empties it; Shift+Return starts a new line.
const std::string kChatCallPage = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<main id="call">
  <div class="Tmb7Fd" id="controls">
    <button class="fswXR" id="mic" aria-label="Turn off microphone">mic</button>
    <button id="chat-button" aria-label="Chat with everyone" onclick="openChat()">chat</button>
  </div>
</main>
<aside id="side-panel" aria-label="Side panel" hidden>
  <h2>In-call messages</h2>
  <ul id="sent" aria-label="Messages"></ul>
  <textarea id="composer" aria-label="Send a message" placeholder="Send a message" rows="2"></textarea>
  <button id="send" aria-label="Send a message" onclick="sendMessage()">send</button>
</aside>
<script>
const panel = document.getElementById('side-panel');
const composer = document.getElementById('composer');
function openChat() {
  panel.hidden = false;
  composer.focus();
}
function sendMessage() {
  const text = composer.value;
  if (!text.trim()) return;
  fetch('/chat', {method: 'POST', body: text});
  const item = document.createElement('li');
  item.textContent = text;
  document.getElementById('sent').append(item);
  composer.value = '';
}
document.addEventListener('keydown', event => {
  if (event.ctrlKey && event.altKey && event.code === 'KeyC') {
    event.preventDefault();
    openChat();
  }
});
composer.addEventListener('keydown', event => {
  if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
    event.preventDefault();
    sendMessage();
  }
});
</script>
)html" + qmtest::meetRegistrationScript({"d4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f72", "spaces/MtgChat", "abc-defg-hij", "Chat check"});

// The call page with each of `changes` (a piece of it and what replaces it)
// made.
std::string callPageWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::string page = kChatCallPage;
  for (const auto& [from, to] : changes) {
    const auto at = page.find(from);
    if (at == std::string::npos) throw std::logic_error("the call page has no " + from);
    page.replace(at, from.size(), to);
  }
  return page;
}

// The call page with a rich-text composer: a contenteditable whose lines are
// <p> blocks, as rich-text editors write them, which shows a typed space at a
// line's end or beside another as U+00A0 and a Shift+Return as a line break
// inside its block. It sends its blocks' text, each U+00A0 a space.
std::string richComposerPage() {
  return callPageWith({
      {R"(<textarea id="composer" aria-label="Send a message" placeholder="Send a message" rows="2"></textarea>)",
       R"(<div id="composer" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Send a message"><p><br></p></div>)"},
      {"const text = composer.value;",
       "const blocks = composer.children.length ? Array.from(composer.children) : [composer];\n"
       "  const text = blocks.map(block => block.innerText).join('\\n').replace(/\\u00a0/g, ' ');"},
      {"composer.value = '';", "composer.innerHTML = '<p><br></p>';"},
  });
}

// The call page whose chat only Meet's shortcut opens: no chat button.
std::string shortcutOnlyPage() {
  return callPageWith(
      {{R"html(<button id="chat-button" aria-label="Chat with everyone" onclick="openChat()">chat</button>)html", ""}});
}

// The call page whose composer takes Return as a line break like any
// textarea: only its Send button sends.
const std::pair<std::string, std::string> kReturnBreaksTheLine{R"(composer.addEventListener('keydown', event => {
  if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
    event.preventDefault();
    sendMessage();
  }
});
)", ""};

// That page with the composer at the top of a side panel that scrolls, its
// Send button below the panel's visible part, and the call's Leave call
// button laid where the Send button's box lies, above everything. Leave
// call posts its press and its click as chat messages, so the test sees them.
std::string sendClippedOverLeaveCallPage() {
  return callPageWith(
      {kReturnBreaksTheLine,
       {R"html(<aside id="side-panel" aria-label="Side panel" hidden>)html",
        R"html(<style>html, body { height: 100%; margin: 0; }
#side-panel { position: fixed; top: 0; right: 0; width: 320px; height: 160px; overflow-y: auto; }
#leave { position: fixed; z-index: 10; }</style>
<aside id="side-panel" aria-label="Side panel" hidden>)html"},
       {R"html(<button id="send" aria-label="Send a message" onclick="sendMessage()">send</button>
</aside>)html",
        R"html(<div style="height: 200px"></div>
  <button id="send" aria-label="Send a message" onclick="sendMessage()">send</button>
</aside>
<button id="leave" aria-label="Leave call" hidden>leave</button>)html"},
       {"  composer.focus();\n}",
        R"html(  composer.focus();
  const box = document.getElementById('send').getBoundingClientRect();
  const leave = document.getElementById('leave');
  Object.assign(leave.style, {left: (box.left - 20) + 'px', top: (box.top - 20) + 'px',
                              width: (box.width + 40) + 'px', height: (box.height + 40) + 'px'});
  leave.hidden = false;
}
for (const kind of ['mousedown', 'click']) {
  document.getElementById('leave').addEventListener(kind, () =>
      fetch('/chat', {method: 'POST', body: 'Leave call got a ' + kind}));
})html"}});
}

// That page with an element of no accessible role laid over the Send
// button's centre once the chat opens, as a page lays a tooltip or an icon
// there. It posts every pointer event it gets as a chat message, so the
// test sees them.
std::string overlayOverSendPage() {
  return callPageWith({kReturnBreaksTheLine,
                       {"  composer.focus();\n}",
                        R"html(  composer.focus();
  const box = document.getElementById('send').getBoundingClientRect();
  const overlay = document.createElement('div');
  overlay.className = 'send-tip';
  Object.assign(overlay.style, {position: 'fixed', zIndex: 10, left: (box.left + box.width / 2 - 6) + 'px',
                                top: (box.top + box.height / 2 - 6) + 'px', width: '12px', height: '12px'});
  for (const kind of ['pointerdown', 'mousedown', 'mouseup', 'click']) {
    overlay.addEventListener(kind, () => fetch('/chat', {method: 'POST', body: 'the overlay got a ' + kind}));
  }
  document.body.append(overlay);
})html"}});
}

// The call page where another window of the browser takes the keyboard
// just before the send key: once the whole message is in the composer, the
// page opens a small window of its own, whose input takes the focus, and
// shows the message's last character only once its own window has lost the
// focus. A key reaching the other window is posted to the site as a chat
// message of its own.
std::string otherWindowFocusedBeforeTheSendKeyPage() {
  return kChatCallPage + R"html(<script>
const whole = )html" + json(kMessage).dump() + R"html(;
let other = null;
composer.addEventListener('input', () => {
  if (other || composer.value !== whole) return;
  composer.value = whole.slice(0, -1);
  window.addEventListener('blur', () => { composer.value = whole; }, {once: true});
  other = window.open('', 'other', 'popup,width=320,height=160,left=40,top=40');
  other.document.title = 'Notes';
  other.document.body.innerHTML = '<input id="note" aria-label="Note">';
  other.document.addEventListener('keydown', event => {
    fetch('/chat', {method: 'POST', body: 'key in the other window: ' + event.key});
  });
  other.document.getElementById('note').focus();
});
</script>
)html";
}

// How a call page matches Meet's chat shortcut: by the key's place
// (event.code, as kChatCallPage does), by the character the key types
// (event.key), or not at all (its chat opens through its button only).
enum class ShortcutMatch { place, character, none };

std::string callPageMatchingShortcut(ShortcutMatch match) {
  const std::string byPlace = "event.ctrlKey && event.altKey && event.code === 'KeyC'";
  switch (match) {
    case ShortcutMatch::place: return kChatCallPage;
    case ShortcutMatch::character:
      return callPageWith({{byPlace, "event.ctrlKey && event.altKey && event.key.toLowerCase() === 'c'"}});
    case ShortcutMatch::none: return callPageWith({{byPlace, "false"}});
  }
  throw std::logic_error("no such shortcut match");
}

void keepDump(const std::string& name, const std::string& text) {
  const char* folder = std::getenv("QM_KEYMAP_DUMPS");
  if (!folder || !*folder) return;
  std::ofstream(std::filesystem::path(folder) / name) << text;
}

// The core modifier masks of Shift and Lock (Caps Lock).
constexpr unsigned kShiftMask = 1u << 0;
constexpr unsigned kLockMask = 1u << 1;

// The user's keyboard: its layouts, its Caps Lock option, the one in use
// and the locks.
struct UserKeyboard {
  std::string layouts = "us";
  std::string options;  // "caps:internal", "caps:shiftlock" ...
  unsigned group = 0;
  bool capsLock = false;
  bool shiftLock = false;
};

// How the message is asked for, on which keyboard, and what the call gets.
struct ChatRoad {
  std::string name;
  // The stand-in core library's steps after it joined the call.
  std::vector<json> coreSteps;
  // Added to the recording configuration the provider serves.
  json config;
  // Whether the host tells its client the outcome ("compliance-message-status").
  bool reportsStatus;
  UserKeyboard keyboard;
  std::string received = kMessage;
  // Whether the message has more distinct Latin letters (a letter's two
  // cases counted once) than the keyboard map has free keycodes.
  bool needsMoreKeysThanFree = false;
  // The call page the site serves.
  std::string page = kChatCallPage;
  // Lines the host must have logged by the time the message was sent.
  std::vector<std::string> hostLines;
};

// The distinct Latin letters of `text`, a letter's two cases counted once.
std::size_t latinLettersOf(const std::string& text) {
  const std::string lower = base::text::toLower(text);
  std::set<char32_t> letters;
  for (std::size_t i = 0; i < lower.size(); i += base::text::utf8SequenceLength(lower, i)) {
    const char32_t c = base::text::codePointAt(lower, i).value_or(0);
    if ((c >= U'a' && c <= U'z') || (c >= 0xdf && c <= 0x24f && c != 0xf7)) letters.insert(c);
  }
  return letters.size();
}

void PrintTo(const ChatRoad& road, std::ostream* out) { *out << road.name; }

std::vector<json> joinsThen(std::vector<json> steps) {
  std::vector<json> script{{{"do", "wait_for"}, {"call", "on_call_init"}}, {{"do", "bot"}, {"op", "join_call"}}};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back({{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}});
  script.push_back({{"do", "done"}});
  return script;
}

// Every Latin letter, in both cases and with accents, more than the free
// keycodes of the map, none of them on the Russian layout the user has on;
// a Tab and an Escape, which must not act on the page.
const std::string kLatinMessage =
    "Recording:\tThe quick brown fox jumps over the lazy dog \u2014 \u00c0\u00c9\u00ce\u00d5\u00dc "
    "\u00e0\u00e9\u00ee\u00f5\u00fc \u00e7\u00f1\u00df\x1b \u0436\nThis call is recorded";
const std::string kLatinReceived =
    "Recording: The quick brown fox jumps over the lazy dog \u2014 \u00c0\u00c9\u00ce\u00d5\u00dc "
    "\u00e0\u00e9\u00ee\u00f5\u00fc \u00e7\u00f1\u00df  \u0436\nThis call is recorded";

// Lower-case Cyrillic and Greek letters (Caps Lock must leave them so),
// Latin letters a Greek layout lacks and letters no layout has.
const std::string kThreeScriptMessage =
    "Notes: \u0436\u0438\u0432\u043e \u03b1\u03b2\u03b3 Gr\u00fc\u00dfe\nThis call is recorded";

// A long message mixing Cyrillic, Greek, accented Latin and symbols, in
// both cases, 400 characters: it goes in many runs, the spare keys of
// each given back and mapped again for the next.
std::string longMixedMessage() {
  const std::string pattern =
      "\u0417\u0430\u043f\u0438\u0441\u044c \u0438\u0434\u0451\u0442: \u0391\u0392\u0393 "
      "\u03b1\u03b2\u03b3 \u03b4\u03ad\u03ba\u03b1, caf\u00e9 na\u00efve \u00c6r\u00f8sk\u00f8bing "
      "\u2014 \u00ab\u0446\u0438\u0442\u0430\u0442\u0430\u00bb \u2116 5 \u00b1 3 \u20ac \u00bd "
      "\u221e; \u0401\u0436\u0438\u043a \u0432 \u0422\u0443\u043c\u0430\u043d\u0435. ";
  std::string text;
  std::size_t characters = 0;
  for (std::size_t i = 0; characters < 400; i = (i + base::text::utf8SequenceLength(pattern, i)) % pattern.size()) {
    text += pattern.substr(i, base::text::utf8SequenceLength(pattern, i));
    ++characters;
  }
  return text;
}
const std::string kLongMixedMessage = longMixedMessage();

// The second attempt where the first one's Return broke the line.
// The host's line for the way Meet's chat was opened.
std::string chatOpenedWith(const std::string& way) { return "ChatSender: Google Meet chat opened with " + way; }

const std::string kSentWithTheSendButton =
    "ChatSender: The send key changed this chat's text before - sending with the Send button";

const ChatRoad kRoads[] = {
    // The core recording library asks the host to post it.
    {"CoreLibraryRequest", {{{"do", "bot"}, {"op", "send_chat_message"}, {"text", kMessage}}}, json::object(), false},
    // The recording's configuration carries it as the compliance message.
    {"ComplianceMessage", {}, {{"_chat_compliance_message", kMessage}}, true},
    // The same for a user who writes Russian with Caps Lock on.
    {"ComplianceMessageOnASecondLayoutWithCapsLock",
     {},
     {{"_chat_compliance_message", kLatinMessage}},
     true,
     {.layouts = "us,ru", .group = 1, .capsLock = true},
     kLatinReceived,
     true},
    // Into a rich-text composer, two lines with a double and trailing spaces.
    {.name = "ComplianceMessageInARichTextComposer",
     .config = {{"_chat_compliance_message", "Recorded call:  notes follow \nThanks for joining "}},
     .reportsStatus = true,
     .received = "Recorded call:  notes follow \nThanks for joining ",
     .page = richComposerPage()},
    // A third layout in use (Greek) with Caps Lock on.
    {"ThirdLayoutWithCapsLock",
     {},
     {{"_chat_compliance_message", kThreeScriptMessage}},
     true,
     {.layouts = "us,ru,gr", .group = 2, .capsLock = true},
     kThreeScriptMessage},
    // Caps Lock that Shift does not cancel.
    {"CapsLockInternal",
     {},
     {{"_chat_compliance_message", kMessage}},
     true,
     {.options = "caps:internal", .capsLock = true}},
    // Shift Lock on: every key arrives with Shift, Return too.
    {"ShiftLock", {}, {{"_chat_compliance_message", kMessage}}, true, {.options = "caps:shiftlock", .shiftLock = true}},
    // A layout without Latin letters, with Caps Lock on.
    {"GreekAloneWithCapsLock", {}, {{"_chat_compliance_message", kMessage}}, true, {.layouts = "gr", .capsLock = true}},
    // 400 characters of mixed scripts on the Russian layout with Caps Lock.
    {"LongMixedMessageOnASecondLayoutWithCapsLock",
     {},
     {{"_chat_compliance_message", kLongMixedMessage}},
     true,
     {.layouts = "us,ru", .group = 1, .capsLock = true},
     kLongMixedMessage},
    // Another window of the browser has the keyboard at the send key.
    {.name = "AnotherWindowOfTheBrowserFocusedBeforeTheSendKey",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .page = otherWindowFocusedBeforeTheSendKeyPage()},
    // The left Shift, Control and Alt switch layout groups: the capitals,
    // select-all and the chat shortcut (the only way to the chat here) go
    // on the right-hand keys.
    {.name = "LeftModifierKeysSwitchGroups",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .keyboard = {.layouts = "us,ru", .options = "grp:lshift_toggle,grp:lctrl_toggle,grp:lalt_toggle"},
     .page = shortcutOnlyPage()},
    // Return only breaks the line: the first attempt takes its text back,
    // the second sends with the Send button, clicked right after the keys
    // mapped for the message were given back.
    {.name = "ReturnBreaksTheLineAndTheSendButtonSends",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .page = callPageWith({kReturnBreaksTheLine}),
     .hostLines = {kSentWithTheSendButton}},
    // The same with the Send button scrolled out of its side panel, where
    // the Leave call button shows: Leave call must get no press or click.
    {.name = "SendClippedByAScrollingPanelOverLeaveCall",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .page = sendClippedOverLeaveCallPage(),
     .hostLines = {kSentWithTheSendButton}},
    // The same with an element of no role over the Send button's centre: it
    // gets no pointer event, and Send is pressed through its accessibility
    // action.
    {.name = "AnOverlayWithoutARoleOverSend",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .page = overlayOverSendPage(),
     .hostLines = {kSentWithTheSendButton,
                   "ChatSender: Pressed 'Send a message' through its accessibility action - not with the pointer: The "
                   "element's window shows another element"}},
    // Layouts that put "c" off its US place, on pages that match Meet's chat
    // shortcut by its character or by its key's place; a page that takes no
    // shortcut opens its chat through its button.
    {.name = "DvorakPageMatchingTheShortcutByCharacter",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .keyboard = {.layouts = "us(dvorak)"},
     .page = callPageMatchingShortcut(ShortcutMatch::character),
     .hostLines = {chatOpenedWith("Ctrl+Alt+C pressed by its character")}},
    {.name = "DvorakPageMatchingTheShortcutByPlace",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .keyboard = {.layouts = "us(dvorak)"},
     .page = callPageMatchingShortcut(ShortcutMatch::place),
     .hostLines = {chatOpenedWith("Ctrl+Alt+C pressed at its place on the US layout")}},
    {.name = "NeoPageMatchingTheShortcutByCharacter",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .keyboard = {.layouts = "de(neo)"},
     .page = callPageMatchingShortcut(ShortcutMatch::character),
     .hostLines = {chatOpenedWith("Ctrl+Alt+C pressed by its character")}},
    {.name = "NeoPageMatchingTheShortcutByPlace",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .keyboard = {.layouts = "de(neo)"},
     .page = callPageMatchingShortcut(ShortcutMatch::place),
     .hostLines = {chatOpenedWith("Ctrl+Alt+C pressed at its place on the US layout")}},
    {.name = "DvorakPageTakingNoShortcut",
     .config = {{"_chat_compliance_message", kMessage}},
     .reportsStatus = true,
     .keyboard = {.layouts = "us(dvorak)"},
     .page = callPageMatchingShortcut(ShortcutMatch::none),
     .hostLines = {chatOpenedWith("its 'Chat with everyone' button")}},
};

class MeetChatInChromium : public ::testing::TestWithParam<ChatRoad> {};

TEST_P(MeetChatInChromium, TheMessageReachesTheCallOnceAndTheKeyboardMapIsGivenBack) {
  const ChatRoad& road = GetParam();
  qmtest::MeetStandInSite meet(road.page);
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProviderServer provider;
  provider.setUploadToken(kToken);
  json config = {{"recording_id", "rec-meet-chat"}};
  config.update(road.config);
  provider.setRecordingConfig(config);
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::TempDir dir;

  qmtest::ChromiumBrowser chromium(session,
                                   {.userDataDir = session.home() / ".config/chromium",
                                    .url = "https://meet.google.com/abc-defg-hij",
                                    .loopbackHosts = {{meet.server().host(), meet.server().port()}},
                                    .forceRendererAccessibility = false},
                                   pulse.clientEnvironment());
  ASSERT_GT(chromium.pid(), 0);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return meet.registered(); })) << "the page registered no call";

  const UserKeyboard& keyboard = road.keyboard;
  std::vector<std::string> layouts{"-layout", keyboard.layouts};
  if (!keyboard.options.empty()) layouts.insert(layouts.end(), {"-option", keyboard.options});
  ASSERT_TRUE(qmtest::setKeyboardLayouts(session.display(), layouts).ok());
  ASSERT_TRUE(qmtest::lockLayoutGroup(session.display(), keyboard.group).ok());
  ASSERT_TRUE(qmtest::lockCapsLock(session.display(), keyboard.capsLock).ok());
  ASSERT_TRUE(qmtest::lockModifiers(session.display(), kShiftMask, keyboard.shiftLock).ok());
  const auto locks = qmtest::lockedModifiersAndGroup(session.display());
  ASSERT_TRUE(locks.ok()) << "the keyboard's locks could not be read: " << locks.error().message;
  ASSERT_EQ(*locks, std::make_pair((keyboard.capsLock ? kLockMask : 0u) | (keyboard.shiftLock ? kShiftMask : 0u),
                                   keyboard.group));
  const std::string mapBefore = qmtest::keyboardMapText(session.display());
  if (road.needsMoreKeysThanFree) {
    EXPECT_GT(latinLettersOf(road.received), qmtest::freeKeycodes(session.display()).size())
        << "the message must need more keys than the keyboard map has free";
  }
  ASSERT_FALSE(mapBefore.empty()) << "xkbcomp could not read the keyboard map";

  const qmtest::StandInCore core(dir.path(), joinsThen(road.coreSteps));
  qmtest::PlenumClient host({PLENUMHOST_PATH,
                             qmtest::plenumHostEnvironment(pulse, session, core, dir.path(),
                                                           {{"XDG_RUNTIME_DIR", dir.path().string()}}),
                             dir.path().string()});
  auto init = host.init({{"api_url", provider.baseUrl()}});
  ASSERT_TRUE(init && init->success);

  const auto detected = host.waitForEvent(
      [](const qmtest::PlenumEvent& event) { return event.type == "meeting-detected"; }, qmtest::kStepLimit);
  ASSERT_TRUE(detected) << host.standardOutput();
  const std::string id = detected->payload.at("window").at("id");
  const auto started =
      host.request("startRecording", {{"config", json({{"windowId", id}, {"uploadToken", kToken}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");

  // The chat road ends with this line only once the composer was seen
  // without the message after Return.
  EXPECT_TRUE(host.waitForOutput("CHAT: \u2705 Message sent successfully via UI automation"))
      << host.standardOutput();
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return !meet.chatMessages().empty(); }))
      << "the call page received no chat message\n" << host.standardOutput();
  for (const auto& line : road.hostLines) {
    EXPECT_NE(host.standardOutput().find(line), std::string::npos) << line << "\n" << host.standardOutput();
  }
  if (road.reportsStatus) {
    const auto status = host.waitForEvent(
        [](const qmtest::PlenumEvent& event) { return event.type == "compliance-message-status"; });
    ASSERT_TRUE(status) << host.standardOutput();
    EXPECT_EQ(status->payload.value("status", ""), "sent") << status->payload.dump();
  }

  // The keys mapped for the letters the keyboard lacks went back as soon as
  // the message was seen in the composer, before it was sent.
  EXPECT_EQ(qmtest::keyboardMapText(session.display()), mapBefore)
      << "the keyboard map was still changed once the message was sent";

  const auto stopped = host.request("stopRecording", {{"windowId", id}});
  EXPECT_TRUE(stopped && stopped->success);
  EXPECT_TRUE(host.waitForEvent([](const qmtest::PlenumEvent& e) { return e.type == "recording-ended"; }));
  const auto shutdown = host.request("shutdown");
  EXPECT_TRUE(shutdown && shutdown->success);
  EXPECT_EQ(host.waitForExit(), 0);

  // Everything the page sent arrived long before the host was gone.
  EXPECT_EQ(meet.chatMessages(), std::vector<std::string>{road.received}) << host.standardOutput();
  const auto locksAfter = qmtest::lockedModifiersAndGroup(session.display());
  ASSERT_TRUE(locksAfter.ok()) << "the keyboard's locks could not be read: " << locksAfter.error().message;
  EXPECT_EQ(*locksAfter, *locks) << "the user's layout or locks changed";
  const std::string mapAfter = qmtest::keyboardMapText(session.display());
  keepDump("keymap-before-plenumhost-" + road.name + ".txt", mapBefore);
  keepDump("keymap-after-plenumhost-" + road.name + ".txt", mapAfter);
  EXPECT_FALSE(mapAfter.empty());
  EXPECT_EQ(mapAfter, mapBefore) << "plenumhost left the keyboard map changed";
}

INSTANTIATE_TEST_SUITE_P(Roads, MeetChatInChromium, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plenum
