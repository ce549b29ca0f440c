#pragma once
// ShortcutPage: the settings page on which the user chooses the global
// shortcut that starts and stops a dictation. The recorder control shows the
// installed combination; a newly recorded one is held on the page until the
// user saves it (the "Save" button, or Ctrl+Return while the save row is
// shown). Saving hands it to AppState, which checks it with the desktop: a
// combination the desktop refuses stays unsaved with a message, and the
// previous one stays active. A stored combination the desktop refused at
// start-up is shown as not available. Shown anew, the page starts
// clean with the installed combination; a window coming back from being
// minimised keeps what was captured. On a desktop where the user binds
// shortcuts in the desktop's own keyboard settings, the page shows the
// exact command to bind there in place of the recorder. Main thread only.

#include <QWidget>
#include <optional>

#include "platform/key_combination.h"

class QLabel;
class QPushButton;
class QShortcut;

namespace quill {

class AppState;
class KeyboardShortcutView;

class ShortcutPage : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutPage(AppState& state, QWidget* parent = nullptr);

  KeyboardShortcutView* recorder() const { return recorder_; }
  QPushButton* saveButton() const { return save_; }
  bool hasUnsavedChanges() const { return hasUnsavedChanges_; }
  const std::optional<platform::KeyCombination>& pendingKeyCombo() const { return pendingKeyCombo_; }
  // The line under the recorder that tells why a combination is not in use;
  // hidden when there is nothing to tell.
  QLabel* availabilityLabel() const { return availability_; }
  // The command to bind in the desktop's keyboard settings; hidden where
  // Quillmate binds its shortcut itself.
  QLabel* commandLabel() const { return command_; }
  // Saves the pending combination (the Save button and Ctrl+Return).
  void save();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The combination the recorder shows: the pending one, else the installed
  // one, else the refused stored one.
  std::optional<platform::KeyCombination> shownKeyCombo() const;
  void recorded(std::optional<platform::KeyCombination> combination);
  void refresh();

  AppState& state_;
  std::optional<platform::KeyCombination> pendingKeyCombo_;
  bool hasUnsavedChanges_ = false;
  // Why the last save was refused; cleared by the next recording.
  QString refusal_;
  KeyboardShortcutView* recorder_ = nullptr;
  QLabel* availability_ = nullptr;
  QWidget* recorderRow_ = nullptr;
  QWidget* commandRow_ = nullptr;
  QLabel* command_ = nullptr;
  QWidget* saveRow_ = nullptr;
  QPushButton* save_ = nullptr;
  QShortcut* saveShortcut_ = nullptr;
};

}  // namespace quill
