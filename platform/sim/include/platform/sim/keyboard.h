#pragma once
// Keyboard: the simulated desktop's keys. The test presses keys (which reach
// the registered hot keys and the key monitors), switches the keyboard layout
// (no layout is known until it does) and reads back the hot keys the product
// holds and the chords it typed. A copy or paste chord acts on
// the focused element of the frontmost application (see AXTrees) and the
// pasteboard (see Clipboard), as a real application would.
//
// Part of Desktop (Desktop::keyboard()); thread-safe; handlers run on the
// thread that presses the key, with no lock held.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/hot_keys.h"
#include "platform/key_combination.h"
#include "platform/key_monitor.h"
#include "platform/keyboard_layouts.h"
#include "platform/subscription.h"
#include "platform/synthetic_keyboard.h"

namespace platform::sim {

class Desktop;

// A key the product posted that reached an application: a chord, or one
// character of a typed text.
struct ReceivedKey {
  int pid = 0;
  std::optional<KeyCombination> chord;
  std::string character;
};

// Where a simulated key press goes.
enum class KeyTarget {
  otherApplication,  // the usual case: key monitors see it
  ownWindow,         // a window of the product itself: key monitors do not
};

class Keyboard {
 public:
  explicit Keyboard(Desktop& desktop);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // --- The user.
  // Presses a combination: hot keys registered for it hear key-down, and
  // key monitors hear the key unless it goes to the product's own window.
  void press(KeyCombination combination, KeyTarget target = KeyTarget::otherApplication);
  // Releases it: hot keys registered for it hear key-up.
  void release(KeyCombination combination);
  // press() then release().
  void type(KeyCombination combination, KeyTarget target = KeyTarget::otherApplication);
  // The keyboard has `count` keys free to be mapped to the characters beyond
  // ASCII that the product types (unlimited until set).
  void setSpareKeys(std::size_t count);
  // The window typed into reads changes of the keys mapped for typing late,
  // as a busy browser does: the next `count` keys typed on keys mapped since
  // it last read the map type the character the key held before the keys
  // were given back, or nothing where it held none; the key after those
  // finds the map read.
  void setKeyMapsReadLate(std::size_t count);
  // The user locked Shift (Shift Lock): every key reaches the applications
  // with Shift, so a chord posted for one application without Shift would
  // arrive as another one and fails with "keyboard.lockedModifier", posting
  // nothing, as the X11 keyboard does where it cannot post a chord clean.
  // Typed text still arrives as written, but text with a line break, whose
  // Return would arrive as Shift+Return, is refused so.
  void setShiftLocked(bool locked);
  // No key of the layout gives `modifiers` (platform::modifier flags)
  // without switching the layout group: a chord that needs one fails with
  // "keyboard.unknownKey", posting nothing. Typed text is not affected.
  void setModifiersWithoutKeys(std::uint32_t modifiers);
  // The layout in use puts the Latin letters on other keys than the US
  // layout (Dvorak, Neo): a chord pressed at its letter's US place
  // (ChordKey::usPlace) is another key than the one typing its letter, and
  // reaches the application as "key <pid> <chord> at its US place". Until
  // then they are one key, and such a chord fails with "keyboard.sameKey",
  // posting nothing.
  void setLettersOffUsPlaces(bool moved);
  // The user types with another layout from now on: layout observers are
  // told when it differs from the one in use.
  void switchLayout(KeyboardLayout layout);

  // --- What the product did.
  // The combinations registered now, in registration order.
  std::vector<KeyCombination> registeredHotKeys() const;
  // The chords the product typed, in order.
  std::vector<KeyCombination> postedChords() const;
  // The texts the product typed into an application, in order, each as far
  // as it reached the application.
  std::vector<std::string> typedTexts() const;
  // Number of key monitors observing now.
  std::size_t keyMonitorCount() const;
  // The characters typed through a key mapped to them for the moment (the
  // simulated keyboard has keys for ASCII only), in the order first mapped,
  // that the product has not given back yet (releaseTypingKeys()).
  std::vector<std::string> mappedTypingKeys() const;
  // How many times the product gave its mapped keys back.
  std::size_t typingKeyReleases() const;

  // --- The applications.
  // What the applications do with the keys the product posts to them (a
  // chat that sends on Return, a user who switches windows mid-typing):
  // runs after each key has reached the application, on the thread that
  // posted it, with no lock held. Replaces the previous reaction; an empty
  // function removes it.
  void onKeyReceived(std::function<void(const ReceivedKey&)> reaction);
  // What the user does while the product posts a chord to an application,
  // after anything the product read before it and before the chord arrives
  // (a click into another window racing the key): runs on the posting
  // thread with no lock held, before the focus is checked. Replaces the
  // previous one; an empty function removes it.
  void onChordPosting(std::function<void(const ReceivedKey&)> reaction);

  // --- Entry points of the simulated services.
  base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(KeyCombination combination);
  base::Result<Subscription> observeKeyDown(std::function<void(const KeyEvent&)> handler);
  base::Status chordPosted(KeyCombination chord);
  // Keys for one application: accepted only while that application is
  // frontmost ("key <pid> command+a"), and only while the window of its
  // focused element (see AXTrees::focusedWindow()) is the target's: an empty
  // target is given that window, another one fails with
  // "keyboard.notFocused"; command+a selects all of the focused element's
  // text. See setLettersOffUsPlaces() for ChordKey::usPlace.
  base::Status chordPostedToProcess(int pid, KeyCombination chord, TypingTarget& target,
                                    ChordKey key = ChordKey::character);
  // Text for one application ("type <pid> <text>"), typed a character at a
  // time, each only while the application is still frontmost and the focus
  // is still in the window that held it when typing began (see
  // AXTrees::focusedWindow()), that window being the target's as for
  // chords, so typing stops where the focus moved away, to another
  // application or to another window of the same one (the part typed
  // stays, and the call fails with "keyboard.notFocused"). Typed
  // characters replace the focused element's selection; a typed line break
  // is the Return key ("key <pid> Return"). A character beyond ASCII is
  // typed through a key mapped to it, which stays mapped until
  // typingKeysReleased(). The keys a text lacks are mapped together before
  // its first key, as many as there are spare keys (see setSpareKeys()),
  // and typing stops right after the first character on one of them
  // (TypedText::endsOnNewKey), or before the next character that needs a key
  // when every spare key holds one. A text needing such a key when there are
  // no spare keys at all fails before any key.
  base::Result<TypedText> textPosted(int pid, std::string_view text, TypingTarget& target);
  // Whether textPosted() could type all of `text` now: fails with
  // "keyboard.unknownKey", naming the first character beyond ASCII, when
  // there are no spare keys at all. Posts nothing.
  base::Status textChecked(std::string_view text) const;
  // Whether chordPostedToProcess() could post `chord` by its character,
  // focus aside: fails as that would for an unknown key, a modifier
  // without a key (see setModifiersWithoutKeys()) or the locked Shift.
  // Posts nothing.
  base::Status chordChecked(KeyCombination chord) const;
  // The product gives back the keys it had mapped for typing.
  void typingKeysReleased();
  std::optional<KeyboardLayout> currentLayout() const;
  Subscription observeLayoutChanges(std::function<void()> handler);

 private:
  base::Status checkFocus(int pid) const;
  // Fills an empty target with the focused window of `pid`; fails when the
  // target holds another window.
  base::Status checkTarget(int pid, TypingTarget& target) const;
  // Maps spare keys to the characters beyond ASCII of `text` that have
  // none, as many as there are; answers those mapped.
  std::vector<std::string> mapKeysFor(std::string_view text);
  // Whether a key types `character` now.
  bool hasKey(std::string_view character) const;
  // `place` follows the chord in the action recorded: "" or " at its US
  // place".
  void keyReached(int pid, KeyCombination key, std::string_view place = "");
  void keyReceived(const ReceivedKey& key);

  struct State;
  Desktop& desktop_;
  std::shared_ptr<State> state_;
};

}  // namespace platform::sim
