// Text typed through XTest on the keyboards users have (several layouts,
// Caps Lock under each `caps:` option, Shift Lock, a layout without Latin
// letters, a left Shift, Control or Alt that switches the layout group),
// judged by the applications that read it: a real GTK 3 entry and
// a Qt field, which apply Caps Lock and read key types by their own rules,
// and a window of the test. Each must receive the text exactly; afterwards
// the keyboard map is byte for byte as found and the locks and the group
// are too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/manual_scheduler.h"
#include "platform/native/x11_keyboard.h"
#include "testing/desktop_keyboard.h"
#include "testing/desktop_session.h"
#include "testing/temp_dir.h"
#include "x11_test_desktop.h"
#include "x11_toolkit_field.h"

namespace platform::native {
namespace {

// A keyboard as a user has it set up, and a text typed on it.
struct Keyboard {
  const char* what;
  std::string layouts;
  std::string option;  // a caps: option, or empty
  unsigned group;      // the layout group locked
  unsigned locks;      // the modifiers locked (core masks)
  std::string text;
};

// About 400 characters: Cyrillic, Greek, accented Latin, Latin and symbols,
// small and capital, more of them off the layout than there are spare keys.
const std::string kMixed =
    "Привет, мир! Γειά σου, κόσμε. Ça va très bien; Größe ½ € — «цитата» №5. "
    "Ωραία μέρα: ψυχή, ζωή, ΦΩΣ. Ёжик в тумане, ЩУКА и ёлка. Żółć gęślą jaźń, "
    "ñandú, å ø æ œ ß ÿ. Hello World & 42 [ok] {x} <y> ~z ^w @home #tag $9 %5. "
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Ξεσκεπάζω τὴν "
    "ψυχοφθόρα βδελυγμία. Ÿ Ä Ö Ü é É è È ê Ê ë Ë. ЭХО эхо ΣΊΣΥΦΟΣ σίσυφος ς "
    "fin — done: 1/2 + 3*4 = 7; ok?";

class XTestKeyboardToolkitsTest : public ::testing::Test {
 protected:
  qmtest::DesktopSession session_{{.windowManager = false}};
  std::shared_ptr<base::ManualScheduler> time_ = std::make_shared<base::ManualScheduler>();
  std::shared_ptr<SyntheticKeyboard> keyboard_ = createX11Keyboard(session_.display(), time_).keyboard;
  qmtest::TempDir folder_;

  const std::string& display() const { return session_.display(); }

  void setUp(const Keyboard& keyboard) {
    std::vector<std::string> arguments{"-layout", keyboard.layouts, "-option", ""};
    if (!keyboard.option.empty()) arguments.insert(arguments.end(), {"-option", keyboard.option});
    x11test::setxkbmap(display(), arguments);
    x11test::lockGroup(display(), keyboard.group);
    auto locked = qmtest::lockModifiers(display(), keyboard.locks, true);
    ASSERT_TRUE(locked.ok()) << locked.error().message;
  }

  // Types `text` into the window of `pid` in runs, as the chat does: each
  // run is seen arriving (`arrived` waits for the text so far and answers
  // what the window holds) before the keys mapped for it go back. What
  // arrived in the end.
  std::string typeInRuns(int pid, const std::string& text, const std::function<std::string(const std::string&)>& arrived) {
    std::string typed;
    std::string seen;
    while (typed.size() < text.size()) {
      auto run = keyboard_->typeTextToProcess(pid, std::string_view(text).substr(typed.size()));
      if (!run.ok()) return seen + " <" + run.error().message + ">";
      if (run->bytes == 0) return seen + " <no progress>";
      typed += text.substr(typed.size(), run->bytes);
      seen = arrived(typed);
      keyboard_->releaseTypingKeys();
      if (seen != typed) break;
    }
    return seen;
  }
};

TEST_F(XTestKeyboardToolkitsTest, TextArrivesAsWrittenInGtkQtAndOurWindowOnTheKeyboardsUsersHave) {
  const Keyboard keyboards[] = {
      {"us,ru,gr with the third group and Caps Lock", "us,ru,gr", "", 2, LockMask,
       "Hello, жук и Ёж! Γειά σου ΚΌΣΜΕ; ω ψ ς — café Ω"},
      {"us with caps:internal and Caps Lock", "us", "caps:internal", 0, LockMask,
       "Hello World, MiXeD case 12; ok ж É é"},
      {"us with caps:internal_nocancel and Caps Lock", "us", "caps:internal_nocancel", 0, LockMask,
       "Hello World, MiXeD case; ж Ж é"},
      {"us with caps:shift and Caps Lock", "us", "caps:shift", 0, LockMask, "Hello World, MiXeD case; ж Ж é"},
      {"us with caps:shift_nocancel and Caps Lock", "us", "caps:shift_nocancel", 0, LockMask,
       "Hello World, MiXeD case; ж Ж é"},
      {"us with caps:shiftlock and Shift Lock", "us", "caps:shiftlock", 0, ShiftMask,
       "Hello world, 1-2-3 [ok] ж Ж é É"},
      {"gr alone with Caps Lock", "gr", "", 0, LockMask, "Καλημέρα ΚΌΣΜΕ, hello World 42 ς"},
      {"us,ru with the second group and Caps Lock, a long mixed text", "us,ru", "", 1, LockMask, kMixed},
      {"us,ru with the left Shift switching groups", "us,ru", "grp:lshift_toggle", 0, 0,
       "Hello World, \u0416\u0443\u043a! A+B=C"},
      {"us,ru with the left Shift switching groups, the second group and Caps Lock", "us,ru", "grp:lshift_toggle", 1,
       LockMask, "Hello World, \u0416\u0443\u043a \u0438 \u0401\u0416!"},
      {"us with shift:breaks_caps and Caps Lock", "us", "shift:breaks_caps", 0, LockMask,
       "Hello World, MiXeD case; \u0436 \u0416 \u00e9"},
  };
  for (const Keyboard& keyboard : keyboards) {
    SCOPED_TRACE(keyboard.what);
    setUp(keyboard);
    const std::string map = qmtest::keyboardMapText(display());
    ASSERT_FALSE(map.empty());
    const auto locks = qmtest::lockedModifiersAndGroup(display());
    ASSERT_TRUE(locks.ok());

    for (x11test::Toolkit toolkit : {x11test::Toolkit::gtk3, x11test::Toolkit::qt}) {
      SCOPED_TRACE(x11test::toolkitName(toolkit));
      x11test::ToolkitField field(session_, toolkit, folder_.path());
      ASSERT_TRUE(field.focus());
      EXPECT_EQ(typeInRuns(field.pid(), keyboard.text, [&](const std::string& typed) { return field.waitFor(typed); }),
                keyboard.text);
    }
    {
      SCOPED_TRACE("a window of the test");
      x11test::TestWindow window(display(), ::getpid());
      std::u32string read;
      EXPECT_EQ(typeInRuns(::getpid(), keyboard.text,
                           [&](const std::string& typed) {
                             read += window.text(x11test::codePoints(typed).size() - read.size());
                             return x11test::utf8(read);
                           }),
                keyboard.text);
    }

    keyboard_->releaseTypingKeys();
    EXPECT_EQ(qmtest::keyboardMapText(display()), map) << "the keyboard map is as found";
    auto after = qmtest::lockedModifiersAndGroup(display());
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, *locks) << "the locks and the group are as found";
    ASSERT_TRUE(qmtest::lockModifiers(display(), keyboard.locks, false).ok());
  }
}

// Where the left Shift, Control or Alt switches the layout group, select-all
// (Control+A) reaches GTK and Qt through a key that gives Control, and the
// text typed over the selection arrives with its capitals; the group stays.
TEST_F(XTestKeyboardToolkitsTest, SelectAllAndCapitalsReachGtkAndQtWhereLeftModifierKeysSwitchGroups) {
  for (const char* options : {"grp:lshift_toggle", "grp:lctrl_toggle", "grp:lalt_toggle",
                              "grp:lshift_toggle,grp:lctrl_toggle,grp:lalt_toggle"}) {
    SCOPED_TRACE(options);
    setUp({"", "us,ru", options, 0, 0, ""});
    const auto locks = qmtest::lockedModifiersAndGroup(display());
    ASSERT_TRUE(locks.ok());
    for (x11test::Toolkit toolkit : {x11test::Toolkit::gtk3, x11test::Toolkit::qt}) {
      SCOPED_TRACE(x11test::toolkitName(toolkit));
      x11test::ToolkitField field(session_, toolkit, folder_.path());
      ASSERT_TRUE(field.focus());
      ASSERT_EQ(typeInRuns(field.pid(), "old text", [&](const std::string& typed) { return field.waitFor(typed); }),
                "old text");
      auto selected = keyboard_->postChordToProcess(field.pid(), {keycode::a, modifier::command});
      ASSERT_TRUE(selected.ok()) << selected.error().message;
      EXPECT_EQ(typeInRuns(field.pid(), "New Text",
                           [&](const std::string& typed) { return field.waitFor(typed, true); }),
                "New Text");
    }
    EXPECT_EQ(qmtest::lockedModifiersAndGroup(display()).valueOr({}), *locks) << "the group or a lock changed";
  }
}

}  // namespace
}  // namespace platform::native
