#include "platform/sim/keyboard.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "base/text.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {

KeyCombination normalized(KeyCombination combination) {
  combination.modifiers &= modifier::all;
  return combination;
}

}  // namespace

struct Keyboard::State {
  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::pair<KeyCombination, std::shared_ptr<HotKeyHandlers>>> hotKeys;
  std::map<std::uint64_t, std::shared_ptr<std::function<void(const KeyEvent&)>>> monitors;
  std::vector<KeyCombination> postedChords;
  std::vector<std::string> typedTexts;
  std::vector<std::string> mappedTypingKeys;
  // What each spare key held before the keys were last given back.
  std::vector<std::string> givenBackKeys;
  // Keys mapped since the window last read the map, and how many more keys
  // typed on them it takes by the map it had.
  std::vector<std::string> unreadKeys;
  std::size_t lateMapReads = 0;
  std::size_t spareKeys = std::numeric_limits<std::size_t>::max();
  bool shiftLocked = false;
  bool lettersOffUsPlaces = false;
  std::uint32_t modifiersWithoutKeys = 0;
  std::size_t typingKeyReleases = 0;
  std::shared_ptr<std::function<void(const ReceivedKey&)>> keyReaction;
  std::shared_ptr<std::function<void(const ReceivedKey&)>> chordPosting;
  std::optional<KeyboardLayout> layout;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> layoutObservers;

  std::vector<std::shared_ptr<HotKeyHandlers>> handlersFor(KeyCombination combination) {
    std::vector<std::shared_ptr<HotKeyHandlers>> found;
    std::lock_guard lock(mutex);
    for (const auto& [id, entry] : hotKeys) {
      if (entry.first == combination) found.push_back(entry.second);
    }
    return found;
  }
};

Keyboard::Keyboard(Desktop& desktop) : desktop_(desktop), state_(std::make_shared<State>()) {}
Keyboard::~Keyboard() = default;

void Keyboard::press(KeyCombination combination, KeyTarget target) {
  combination = normalized(combination);
  std::vector<std::shared_ptr<std::function<void(const KeyEvent&)>>> monitors;
  if (target == KeyTarget::otherApplication && findKey(combination.keyCode)) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, monitor] : state_->monitors) monitors.push_back(monitor);
  }
  for (const auto& handlers : state_->handlersFor(combination)) handlers->keyDown();
  for (const auto& monitor : monitors) (*monitor)(KeyEvent{combination.keyCode});
}

void Keyboard::release(KeyCombination combination) {
  for (const auto& handlers : state_->handlersFor(normalized(combination))) handlers->keyUp();
}

void Keyboard::type(KeyCombination combination, KeyTarget target) {
  press(combination, target);
  release(combination);
}

void Keyboard::switchLayout(KeyboardLayout layout) {
  std::vector<std::shared_ptr<std::function<void()>>> observers;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->layout == layout) return;
    state_->layout = std::move(layout);
    for (const auto& [id, observer] : state_->layoutObservers) observers.push_back(observer);
  }
  for (const auto& observer : observers) (*observer)();
}

std::optional<KeyboardLayout> Keyboard::currentLayout() const {
  std::lock_guard lock(state_->mutex);
  return state_->layout;
}

Subscription Keyboard::observeLayoutChanges(std::function<void()> handler) {
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextId++;
    state_->layoutObservers.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
  }
  return Subscription([weak = std::weak_ptr<State>(state_), id] {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->layoutObservers.erase(id);
    }
  });
}

std::vector<KeyCombination> Keyboard::registeredHotKeys() const {
  std::lock_guard lock(state_->mutex);
  std::vector<KeyCombination> combinations;
  for (const auto& [id, entry] : state_->hotKeys) combinations.push_back(entry.first);
  return combinations;
}

std::vector<KeyCombination> Keyboard::postedChords() const {
  std::lock_guard lock(state_->mutex);
  return state_->postedChords;
}

std::size_t Keyboard::keyMonitorCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->monitors.size();
}

base::Result<std::unique_ptr<HotKeyRegistration>> Keyboard::registerHotKey(
    KeyCombination combination) {
  combination = normalized(combination);
  if (auto error = desktop_.failure(operation::registerHotKey)) return base::failure(std::move(*error));
  if (!findKey(combination.keyCode)) {
    return base::failure("hotKeys.unknownKey",
                         "The key code " + std::to_string(combination.keyCode) + " is not a known key");
  }
  auto handlers = std::make_shared<HotKeyHandlers>();
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextId++;
    state_->hotKeys.emplace(id, std::make_pair(combination, handlers));
  }
  return std::make_unique<HotKeyRegistration>(
      combination, handlers, [weak = std::weak_ptr<State>(state_), id] {
        if (auto state = weak.lock()) {
          std::lock_guard lock(state->mutex);
          state->hotKeys.erase(id);
        }
      });
}

base::Result<Subscription> Keyboard::observeKeyDown(std::function<void(const KeyEvent&)> handler) {
  if (auto error = desktop_.failure(operation::observeKeys)) return base::failure(std::move(*error));
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextId++;
    state_->monitors.emplace(id, std::make_shared<std::function<void(const KeyEvent&)>>(std::move(handler)));
  }
  return Subscription([weak = std::weak_ptr<State>(state_), id] {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->monitors.erase(id);
    }
  });
}

base::Status Keyboard::chordPosted(KeyCombination chord) {
  chord = normalized(chord);
  if (auto error = desktop_.failure(operation::postChord)) return base::failure(std::move(*error));
  if (!findKey(chord.keyCode)) {
    return base::failure("keyboard.unknownKey",
                         "The key code " + std::to_string(chord.keyCode) + " is not a known key");
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->postedChords.push_back(chord);
  }
  desktop_.recordAction("key " + describe(chord));
  // What the focused application does with the chord.
  if (chord == chord::copy) {
    if (auto copied = desktop_.accessibility().copyFromFocus()) desktop_.clipboard().copyWrite(*copied);
  } else if (chord == chord::paste) {
    if (auto text = desktop_.clipboard().text()) desktop_.accessibility().pasteIntoFocus(*text);
  }
  return {};
}

void Keyboard::onKeyReceived(std::function<void(const ReceivedKey&)> reaction) {
  std::lock_guard lock(state_->mutex);
  state_->keyReaction =
      reaction ? std::make_shared<std::function<void(const ReceivedKey&)>>(std::move(reaction)) : nullptr;
}

void Keyboard::onChordPosting(std::function<void(const ReceivedKey&)> reaction) {
  std::lock_guard lock(state_->mutex);
  state_->chordPosting =
      reaction ? std::make_shared<std::function<void(const ReceivedKey&)>>(std::move(reaction)) : nullptr;
}

void Keyboard::keyReceived(const ReceivedKey& key) {
  std::shared_ptr<std::function<void(const ReceivedKey&)>> reaction;
  {
    std::lock_guard lock(state_->mutex);
    reaction = state_->keyReaction;
  }
  if (reaction) (*reaction)(key);
}

base::Status Keyboard::checkFocus(int pid) const {
  auto front = desktop_.frontmost();
  if (!front || front->pid != pid) {
    return base::failure("keyboard.notFocused",
                         "No window of process " + std::to_string(pid) + " has the keyboard focus");
  }
  return {};
}

namespace {
// The window a target holds: the focused window's identity, never 0.
std::uint64_t targetWindow(const AXElement& window) {
  if (!window) return 0;
  return std::max<std::uint64_t>(std::hash<AXElement>{}(window), 1);
}
}  // namespace

base::Status Keyboard::checkTarget(int pid, TypingTarget& target) const {
  const std::uint64_t window = targetWindow(desktop_.accessibility().focusedWindow(pid));
  if (target.empty()) {
    target.window = window;
    return {};
  }
  if (window != target.window) {
    return base::failure("keyboard.notFocused",
                         "The window the keys of this message went into no longer has the keyboard focus");
  }
  return {};
}

base::Status Keyboard::chordPostedToProcess(int pid, KeyCombination chord, TypingTarget& target,
                                           ChordKey chordKey) {
  if (auto error = desktop_.failure(operation::postChord)) return base::failure(std::move(*error));
  std::shared_ptr<std::function<void(const ReceivedKey&)>> posting;
  {
    std::lock_guard lock(state_->mutex);
    posting = state_->chordPosting;
  }
  if (posting) (*posting)(ReceivedKey{pid, normalized(chord), {}});
  if (auto status = checkFocus(pid); !status) return status;
  if (auto status = checkTarget(pid, target); !status) return status;
  if (auto status = chordChecked(chord); !status) return status;
  const KeyCombination key = normalized(chord);
  bool lettersMoved;
  {
    std::lock_guard lock(state_->mutex);
    lettersMoved = state_->lettersOffUsPlaces;
  }
  const std::string_view name = findKey(key.keyCode)->x11KeysymName;
  const bool letter = name.size() == 1 && name[0] >= 'a' && name[0] <= 'z';
  const bool atUsPlace = chordKey == ChordKey::usPlace;
  if (atUsPlace && !(letter && lettersMoved)) {
    return base::failure("keyboard.sameKey",
                         "The key of " + describe(key) + " is at its US place already; nothing was posted");
  }
  keyReached(pid, key, atUsPlace ? " at its US place" : "");
  return {};
}

base::Status Keyboard::chordChecked(KeyCombination chord) const {
  const KeyCombination key = normalized(chord);
  if (!findKey(key.keyCode)) {
    return base::failure("keyboard.unknownKey", "The key code " + std::to_string(key.keyCode) + " is not a known key");
  }
  bool shiftLocked;
  std::uint32_t withoutKeys;
  {
    std::lock_guard lock(state_->mutex);
    shiftLocked = state_->shiftLocked;
    withoutKeys = state_->modifiersWithoutKeys;
  }
  if (key.modifiers & withoutKeys) {
    return base::failure("keyboard.unknownKey", "No key of this keyboard gives a modifier of " + describe(key) +
                                                    " without switching the layout group; no key was posted");
  }
  if (shiftLocked && !(key.modifiers & modifier::shift)) {
    return base::failure("keyboard.lockedModifier",
                         "The locked Shift would turn " + describe(key) + " into another key; nothing was posted");
  }
  return {};
}

void Keyboard::keyReached(int pid, KeyCombination key, std::string_view place) {
  {
    std::lock_guard lock(state_->mutex);
    state_->postedChords.push_back(key);
  }
  desktop_.recordAction("key " + std::to_string(pid) + " " + describe(key) + std::string(place));
  if (key == KeyCombination{keycode::a, modifier::command}) desktop_.accessibility().selectAllInFocus();
  if (key == KeyCombination{keycode::deleteKey, 0}) desktop_.accessibility().deleteBackwardInFocus();
  keyReceived(ReceivedKey{pid, key, {}});
}

namespace {
bool onTheKeyboard(std::string_view character) {
  return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
}

std::string_view characterAt(std::string_view text, std::size_t i) {
  return text.substr(i, std::max<std::size_t>(base::text::utf8SequenceLength(text, i), 1));
}
}  // namespace

base::Status Keyboard::textChecked(std::string_view text) const {
  std::lock_guard lock(state_->mutex);
  if (state_->shiftLocked && text.find('\n') != std::string_view::npos) {
    return base::failure("keyboard.lockedModifier",
                         "The locked Shift would turn the line break's Return key into Shift+Return; nothing was typed");
  }
  if (state_->spareKeys > 0) return {};
  for (std::size_t i = 0; i < text.size(); i += characterAt(text, i).size()) {
    if (onTheKeyboard(characterAt(text, i))) continue;
    return base::failure("keyboard.unknownKey", "The character \"" + std::string(characterAt(text, i)) +
                                                    "\" cannot be typed: it is not on the keyboard and no spare "
                                                    "key is free to map it to; nothing was typed");
  }
  return {};
}

bool Keyboard::hasKey(std::string_view character) const {
  if (onTheKeyboard(character)) return true;
  std::lock_guard lock(state_->mutex);
  const auto& mapped = state_->mappedTypingKeys;
  return std::find(mapped.begin(), mapped.end(), character) != mapped.end();
}

std::vector<std::string> Keyboard::mapKeysFor(std::string_view text) {
  std::vector<std::string> added;
  std::lock_guard lock(state_->mutex);
  auto& mapped = state_->mappedTypingKeys;
  for (std::size_t i = 0; i < text.size(); i += characterAt(text, i).size()) {
    const std::string character(characterAt(text, i));
    if (onTheKeyboard(character) || std::find(mapped.begin(), mapped.end(), character) != mapped.end()) continue;
    if (mapped.size() >= state_->spareKeys) break;
    mapped.push_back(character);
    added.push_back(character);
    state_->unreadKeys.push_back(character);
  }
  return added;
}

void Keyboard::setShiftLocked(bool locked) {
  std::lock_guard lock(state_->mutex);
  state_->shiftLocked = locked;
}

void Keyboard::setModifiersWithoutKeys(std::uint32_t modifiers) {
  std::lock_guard lock(state_->mutex);
  state_->modifiersWithoutKeys = modifiers;
}

void Keyboard::setLettersOffUsPlaces(bool moved) {
  std::lock_guard lock(state_->mutex);
  state_->lettersOffUsPlaces = moved;
}

void Keyboard::setKeyMapsReadLate(std::size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->lateMapReads = count;
}

void Keyboard::setSpareKeys(std::size_t count) {
  std::lock_guard lock(state_->mutex);
  state_->spareKeys = count;
}

std::size_t Keyboard::typingKeyReleases() const {
  std::lock_guard lock(state_->mutex);
  return state_->typingKeyReleases;
}

void Keyboard::typingKeysReleased() {
  std::lock_guard lock(state_->mutex);
  if (state_->mappedTypingKeys.empty()) return;
  ++state_->typingKeyReleases;
  state_->givenBackKeys = std::move(state_->mappedTypingKeys);
  state_->mappedTypingKeys.clear();
}

std::vector<std::string> Keyboard::mappedTypingKeys() const {
  std::lock_guard lock(state_->mutex);
  return state_->mappedTypingKeys;
}

base::Result<TypedText> Keyboard::textPosted(int pid, std::string_view text, TypingTarget& target) {
  if (auto error = desktop_.failure(operation::postChord)) return base::failure(std::move(*error));
  if (auto status = checkFocus(pid); !status) return base::failure(status.error());
  if (auto status = checkTarget(pid, target); !status) return base::failure(status.error());
  if (auto status = textChecked(text); !status) return base::failure(status.error());
  // Keys go only to the window that had the focus when typing began, the
  // target's.
  const AXElement window = desktop_.accessibility().focusedWindow(pid);
  const std::vector<std::string> mapped = mapKeysFor(text);
  TypedText answer;
  std::string typed;
  std::string line;  // typed since the last line break, not yet recorded
  auto recordLine = [&] {
    if (!line.empty()) desktop_.recordAction("type " + std::to_string(pid) + " " + line);
    line.clear();
  };
  base::Status status;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view character = characterAt(text, i);
    // Typing stops where the focus moved away, as on a real desktop.
    if (status = checkFocus(pid); !status) break;
    if (!(desktop_.accessibility().focusedWindow(pid) == window)) {
      status = base::failure("keyboard.notFocused", "The window of process " + std::to_string(pid) +
                                                        " that had the keyboard focus lost it");
      break;
    }
    // Every spare key holds a character: this run ends here.
    if (!hasKey(character)) break;
    i += character.size();
    typed += character;
    const auto newKey = std::find(mapped.begin(), mapped.end(), character);
    if (character == "\n" || character == "\r") {
      recordLine();
      keyReached(pid, KeyCombination{keycode::returnKey, 0});
    } else {
      // A window that reads the new map late takes the key as it was.
      std::string arrives(character);
      {
        std::lock_guard lock(state_->mutex);
        auto& unread = state_->unreadKeys;
        if (std::find(unread.begin(), unread.end(), character) != unread.end()) {
          if (state_->lateMapReads == 0) {
            unread.clear();
          } else {
            --state_->lateMapReads;
            const auto& held = state_->mappedTypingKeys;
            const auto slot = static_cast<std::size_t>(std::find(held.begin(), held.end(), character) - held.begin());
            arrives = slot < state_->givenBackKeys.size() ? state_->givenBackKeys[slot] : std::string();
          }
        }
      }
      line += character;
      if (!arrives.empty()) desktop_.accessibility().pasteIntoFocus(arrives);
      keyReceived(ReceivedKey{pid, std::nullopt, arrives});
    }
    if (newKey != mapped.end()) {
      answer.endsOnNewKey = true;
      break;
    }
  }
  recordLine();
  if (!typed.empty()) {
    std::lock_guard lock(state_->mutex);
    state_->typedTexts.push_back(typed);
  }
  if (!status) return base::failure(status.error());
  answer.bytes = typed.size();
  return answer;
}

std::vector<std::string> Keyboard::typedTexts() const {
  std::lock_guard lock(state_->mutex);
  return state_->typedTexts;
}

}  // namespace platform::sim
