#pragma once
// SyntheticKeyboard: types key chords into whatever has the keyboard focus,
// as if the user had typed them (copy and paste on the dictation road).
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "platform/key_combination.h"

namespace platform {

// The window that the keys of one message go to. Empty until the first call
// given it, which fills it with the window that has the keyboard focus then;
// every later call given it posts only while that very window has the focus,
// and fails with "keyboard.notFocused" otherwise, whichever window of the
// same process has it instead. One per message: the caller keeps it across
// the message's calls and does not look inside.
struct TypingTarget {
  std::uint64_t window = 0;
  bool empty() const { return window == 0; }
};

// The key a chord's letter goes on. An application matches a shortcut by
// the character its key types (toolkits, a page reading event.key) or by
// the key's place (a page reading event.code), which cannot be told from
// outside; on a layout that puts the letter on another key than the US
// layout does (Dvorak, Neo, Bepo) the two are different keys.
enum class ChordKey {
  // The key that types the letter in the layout group in use, else on any
  // layout of the map; where no key types it (a Greek layout alone), the
  // letter's place on the US layout.
  character,
  // The key at the letter's place on the US layout, whatever it types.
  usPlace,
};

// How far one call typed a text.
struct TypedText {
  // The bytes of the text typed: all of them, or that beginning.
  std::size_t bytes = 0;
  // The last character typed went on a key mapped for it by this call. A
  // window reads such a change late: until it does, that key types no
  // character there, or the one the key held before. The caller sees that
  // character arrive (or puts it right) before it types on; from then on
  // the window reads every key mapped with it.
  bool endsOnNewKey = false;
  bool operator==(const TypedText&) const = default;
};

class SyntheticKeyboard {
 public:
  virtual ~SyntheticKeyboard() = default;

  // Posts `chord` without pauses: first releases every modifier key the user
  // still holds (so that a held Option does not turn Command-V into another
  // shortcut), then presses the chord's modifiers, presses and releases the
  // key, and releases the modifiers. In `chord`, command is the platform's
  // shortcut modifier: Control on Linux (chord::paste types Control+V);
  // option, control and shift are the keys of those names. Fails when the key
  // has no counterpart or the events cannot be posted.
  virtual base::Status postChord(KeyCombination chord) = 0;

  // Keys meant for one application (the chat of a meeting): posted only while
  // a window of process `pid` has the keyboard focus, so that they never
  // reach another application; otherwise they fail with the code
  // "keyboard.notFocused". With `target`, only while its window has it (see
  // TypingTarget). A locked modifier that would change what the chord does
  // (Shift, Control, Alt or Super locked beside the chord's own modifiers:
  // Shift Lock turns Return into Shift+Return and Control+A into
  // Control+Shift+A) is never unlocked for it: the chord then fails with
  // "keyboard.lockedModifier" before any key, and the caller takes another
  // way (the Send button) or gives up; Caps Lock and Num Lock change no
  // chord. A chord whose letter no key of the layout types
  // (Control+C on a Greek layout alone) is pressed at that letter's place on
  // the US layout, where browsers and toolkits look for it. With `key`
  // ChordKey::usPlace the letter goes at its US place; where that is the
  // key its character is pressed on anyway (or the key has no such place),
  // nothing is posted and it fails with "keyboard.sameKey", so that a
  // caller trying both ways presses no key twice. The base class has no
  // way to tell and fails with "keyboard.unsupported".
  virtual base::Status postChordToProcess(int pid, KeyCombination chord, TypingTarget& target, ChordKey key);
  base::Status postChordToProcess(int pid, KeyCombination chord, TypingTarget& target);
  base::Status postChordToProcess(int pid, KeyCombination chord);
  // Types `text` (any Unicode, UTF-8) as if the user had typed it, under the
  // same condition, checked before each character, and only while the window
  // that held the focus when the call began keeps it (every window of a
  // browser is one process): where the focus moves away typing stops, what
  // was typed stays, and it fails with "keyboard.notFocused". With
  // `target`, that window is the target's, filled by its first call, so
  // every run of one message goes into the window the message began in.
  // Characters arrive as written, as the applications read keys, whatever
  // layout, locks (Caps Lock, Shift Lock) and `caps:` options are in use,
  // which stay as they are. A line break is typed as the Return key; any
  // other control character (Tab, Escape, DEL ...) would act on the window
  // as a key instead of being text, and the text is refused with
  // "keyboard.invalidText" before any key.
  //
  // A character the keyboard lacks may be typed through a key mapped to it
  // for the moment; a busy window reads such a mapping late, so it stays
  // until releaseTypingKeys(), across calls. The caller calls that once it
  // has seen the whole text arrive, or has given up on it. The keys a call
  // needs are mapped together before its first key, and typing stops right
  // after the first character on one of them (TypedText::endsOnNewKey): the
  // caller sees it arrive, then types the rest on keys the window reads.
  // There are few such keys: when each holds a character, typing stops
  // before the next character that needs one. The answer tells how much of
  // `text` was typed; short of all of it and not ending on a new key, the
  // keys ran out: the caller sees the part typed arrive, calls
  // releaseTypingKeys() and types the rest. Whatever checkText()
  // refuses is refused here too, before any key, so no text stops midway
  // for such a reason; a modifier the user locks while it types stops it
  // before the next character, with "keyboard.lockedModifier".
  virtual base::Result<TypedText> typeTextToProcess(int pid, std::string_view text, TypingTarget& target);
  base::Result<TypedText> typeTextToProcess(int pid, std::string_view text);
  // Whether typeTextToProcess could type all of `text` on this keyboard as
  // it is now, asked once before anything is done for it: fails with
  // "keyboard.invalidText" (not UTF-8, or a control character other than a
  // line break), "keyboard.unknownKey" (a character that no key, not even
  // a spare one, can type) or "keyboard.lockedModifier" (a locked modifier
  // would turn the characters, or a line break's Return, into shortcuts:
  // Control, Alt or Super locked, or Shift locked for a line break), naming
  // the first such character or the modifier. Posts no key. The base class
  // judges the text alone.
  virtual base::Status checkText(std::string_view text);
  // Whether postChordToProcess could post `chord` by its character on this
  // keyboard as it is now, asked once before anything is done for it: fails
  // with "keyboard.unknownKey" (no key for it, or for one of its modifiers
  // without switching the layout group) or "keyboard.lockedModifier" (a
  // locked modifier beside its own would change it), as posting it would.
  // Posts no key. The base class judges nothing.
  virtual base::Status checkChord(KeyCombination chord);
  // Gives back every key mapped by earlier typeTextToProcess calls, so that
  // no mapping of ours outlives the typing that needed it. Safe to call at
  // any time and more than once; the base class maps nothing.
  virtual void releaseTypingKeys();
  // Closes the keyboard for good, as its process ends (where no destructor
  // runs): text being typed on another thread stops before its next
  // character (that call fails with "keyboard.closed", telling how far it
  // got), every later call fails so, and the keys mapped for typing are
  // given back. Returns once they are, having waited at most for the key in
  // progress. Safe from any thread and more than once. The base class only
  // gives back the typing keys.
  virtual void shutdown();
  // Puts `text` into the focused editable text at its caret, replacing the
  // selection, without keys or clipboard: the way in where the desktop lets
  // no program post keys to other windows. Succeeds only once the field has
  // been read back holding the text; fails with "keyboard.unconfirmed" when
  // the field took the request but cannot be seen holding the text (it may
  // have landed: do not insert it again another way), and with another code
  // when it was refused. The base class, whose keys reach every window,
  // fails with "keyboard.unsupported".
  virtual base::Status insertTextAtFocus(std::string_view text);

 protected:
  // Fails with "keyboard.invalidText" for text that is not UTF-8 or holds a
  // control character other than a line break, naming the first of them.
  static base::Status checkTypeableText(std::string_view text);
};

}  // namespace platform
