#pragma once
// AXTrees: the simulated desktop's accessibility trees, one per application,
// loaded from the scene's "accessibility" section (see README.md) and changed
// by the test step by step. Elements are addressed by the ids the scene gives
// them. The system-wide element answers for the frontmost application
// (Desktop::frontmost()); the process is trusted while the "accessibility"
// permission is "authorized".
//
// Reads are cheap (a lock and an index), so trees of many thousand elements
// can be walked as often as a benchmark likes. Observers hear focus, value
// and title changes, removals and notifications the test posts; they run on
// the thread of the change with no lock held.
//
// Part of Desktop (Desktop::accessibility()); thread-safe.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace platform::sim {

class Desktop;
struct AXScene;

class AXTrees {
 public:
  explicit AXTrees(Desktop& desktop);
  ~AXTrees();
  AXTrees(const AXTrees&) = delete;
  AXTrees& operator=(const AXTrees&) = delete;

  // --- The test.
  // The element with `id` in the tree of `pid`; null when there is none.
  AXElement element(int pid, std::string_view id) const;
  // Gives `id` the keyboard focus in its application (observers of the
  // application hear AXFocusedUIElementChanged). False for an unknown id.
  bool setFocus(int pid, std::string_view id);
  // Sets an attribute the scene gave the element (or adds it). Observers
  // hear AXValueChanged or AXTitleChanged for those two attributes.
  bool setAttribute(int pid, std::string_view id, std::string_view name, AXValue value);
  // Writes of the attribute fail with `error` while reads still answer (an
  // editor that takes its text only as keys); nullopt lets them through
  // again. False for an unknown id.
  bool refuseWrites(int pid, std::string_view id, std::string_view name, std::optional<AXError> error);
  // Sets the text and selection of an element with editable text.
  bool setText(int pid, std::string_view id, std::string text, AXRange selection);
  // The text of an element with editable text (what a paste changed).
  std::optional<std::string> text(int pid, std::string_view id) const;
  // The window of the element that has the keyboard focus in application
  // `pid` (see setFocus); null when none has it. Focus moving to an element
  // of another window of the same application moves it there.
  AXElement focusedWindow(int pid) const;
  // Posts a notification about the element to its observers.
  bool post(int pid, std::string_view id, std::string_view notification);
  // Removes the element and everything below it: handles on them become
  // invalid, and observers hear AXUIElementDestroyed for each.
  bool remove(int pid, std::string_view id);
  // Number of notification registrations now.
  std::size_t registrationCount() const;
  // The application `pid` answers what it shows at a point late, as Chromium
  // does over AT-SPI: a question is answered with the answer it delivered
  // last, where that element's frame holds the point, else with its own
  // approximation by frames alone (an earlier sibling found first, nothing
  // seen laid over another); its true answer to the question comes at its
  // next turn (answerHitTests()).
  bool setHitTestsAnsweredLate(int pid, bool late);
  // The application's turn: its true answer to the last question is
  // delivered.
  bool answerHitTests(int pid);

  // --- Entry points of the simulated service.
  bool trusted() const;
  AXElement systemWide();
  AXElement application(int pid);
  AXResult<std::unique_ptr<AXObserver>> createObserver(int pid, AXObserverCallback callback);
  // A copy chord: the text the focused element copies, if any.
  std::optional<std::string> copyFromFocus();
  // A paste chord: the focused element takes `text` in place of its selection.
  void pasteIntoFocus(std::string_view text);
  // BackSpace: the focused element loses its selection, or the character
  // before its caret.
  void deleteBackwardInFocus();
  // A select-all chord: the focused element selects all its text.
  void selectAllInFocus();
  // Applies a scene section: each application's tree replaces the one it had.
  void load(AXScene scene);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace platform::sim
