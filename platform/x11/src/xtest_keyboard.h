#pragma once
// XTestKeyboard: synthetic key chords and typed text through the XTest
// extension, which the X server delivers like real key presses to the
// window with the focus. Keys go by the keyboard map's layout group in use
// and the modifiers locked now, as the applications read them (see
// x11_layout_keys.h: with Caps Lock on, a small letter is typed with Shift
// where that gives it, else through a spare key; the locks themselves are
// never touched). Command and control both type Control (the shortcut
// modifier here), option types Alt, shift types Shift, each on a key whose
// action gives that modifier with those pressed before it held, never on
// one that switches the layout group (the right-hand key where the left one
// does); where no key gives it, nothing is posted. A chord's letter goes on
// the key that types it in the layout group in use, or at its place on the
// US layout (asked so, or where no key types it), and a chord for one
// application that a locked modifier would change is
// refused. Modifier keys the user still holds are released first. Keys for
// one application are posted only while a window of that process has the
// input focus; text only while the very window that had it when the call
// began (or the typing target's window) keeps it. Text is typed character
// by character; a character the layout lacks is typed through a spare
// keycode mapped to it until releaseTypingKeys() (see
// x11_spare_keycodes.h), or, when the owner never calls that, until
// kTypingKeysLimit has passed since the last text. A call maps the keys its
// text lacks in one change before its first key, and stops right after the
// first character on one of them: windows read a map change late
// (Chromium re-reads the map after the notice of the change while it goes
// on taking keys by the map it had), so the owner sees that character
// arrive before the rest goes on the same map. When every spare keycode
// holds a character, typing stops there and answers how far it got: the
// owner sees that part arrive and releases the keys before it types the
// rest. Text that checkText() refuses fails before any key of it is typed.
// After shutdown() no key goes out: text being typed stops before its next
// character. Connects on first use. Thread-safe.
// Internal to platform_x11.

#include "xlib.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "platform/synthetic_keyboard.h"
#include "x11_layout_keys.h"
#include "x11_spare_keycodes.h"

namespace platform::native {

class XTestKeyboard final : public SyntheticKeyboard, public std::enable_shared_from_this<XTestKeyboard> {
 public:
  // How long spare keycodes stay mapped after the last text when nobody
  // calls releaseTypingKeys(): far longer than any window takes to read a
  // map change, far shorter than a session.
  static constexpr base::Duration kTypingKeysLimit = std::chrono::seconds(30);

  // `timers` runs the release after kTypingKeysLimit. Build it with
  // std::make_shared (the release holds it weakly).
  XTestKeyboard(std::string display, std::shared_ptr<base::Executor> timers)
      : displayName_(std::move(display)), timers_(std::move(timers)) {}
  ~XTestKeyboard() override;

  base::Status postChord(KeyCombination chord) override;
  using SyntheticKeyboard::postChordToProcess;
  using SyntheticKeyboard::typeTextToProcess;
  base::Status postChordToProcess(int pid, KeyCombination chord, TypingTarget& target, ChordKey key) override;
  base::Result<TypedText> typeTextToProcess(int pid, std::string_view text, TypingTarget& target) override;
  base::Status checkText(std::string_view text) override;
  base::Status checkChord(KeyCombination chord) override;
  void releaseTypingKeys() override;
  void shutdown() override;

 private:
  // Under the lock.
  base::Status connectLocked();
  base::Result<LayoutKeys> layoutKeysLocked();
  // The keycode a chord presses for its key `code` on the key `place`
  // names; nullopt when the keyboard has none (at the US place: for a key
  // that has no such place).
  std::optional<KeyCode> chordKeyLocked(const LayoutKeys& keys, std::uint16_t code, ChordKey place) const;
  // The keys a chord presses: those of its modifiers, in order, then its
  // own on the key `place` names; failing as posting it would, a modifier
  // no key gives told before anything of the key.
  struct ChordKeys {
    std::vector<KeyCode> modifiers;
    KeyCode key;
  };
  base::Result<ChordKeys> chordKeysLocked(const LayoutKeys& keys, KeyCombination chord, ChordKey place) const;
  base::Status postChordLocked(KeyCombination chord, ChordKey place);
  // Whether `target`'s window has the focus (filling an empty target with
  // the focused window of `pid`).
  base::Status checkFocusLocked(int pid, TypingTarget& target);
  base::Status postTypingKeyLocked(const LayoutKeys& keys, MappedKey key);
  void releaseLaterLocked();
  void releaseUnlessTypedSince(std::uint64_t texts);

  std::string displayName_;
  std::shared_ptr<base::Executor> timers_;
  std::mutex mutex_;
  // Set before shutdown() takes the lock, which typing holds: read between
  // characters, it lets the lock go after the key in progress.
  std::atomic<bool> closed_ = false;
  Display* display_ = nullptr;
  SpareKeycodes spares_;
  // Texts typed so far, and the release after the last one.
  std::uint64_t texts_ = 0;
  base::ScopedTask releaseLater_;
};

}  // namespace platform::native
