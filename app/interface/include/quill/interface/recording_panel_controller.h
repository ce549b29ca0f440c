#pragma once
// RecordingPanelController: owns the floating panel that accompanies a
// dictation (RecordingPanelWindow with its RecordingPanel). The window is
// made by prepare() (the application does so at launch, so that the first
// dictation's panel shows at once) or on the first show, and kept; it is sized to the panel and placed at
// the top centre of the free area of the screen under the pointer, 20
// pixels below its top, unless the user dragged it during the current
// recording. It floats above other windows and never takes the keyboard
// focus from the application the user dictates into. Main thread only.

#include <QPointer>
#include <memory>

class QWidget;

namespace quill {

class AppState;
class RecordingPanel;
class RecordingPanelWindow;

class RecordingPanelController {
 public:
  explicit RecordingPanelController(AppState& state);
  ~RecordingPanelController();
  RecordingPanelController(const RecordingPanelController&) = delete;
  RecordingPanelController& operator=(const RecordingPanelController&) = delete;

  static constexpr int kTopMargin = 20;

  // Makes the window, hidden, with its native window, unless it is made.
  void prepare();
  // Creates the window on first use, updates the placement flags from the
  // state, lays the panel out when it is not on screen and shows it in
  // front without activating it.
  void show();
  // The hide step: orders the window out; the next showing is the first of
  // its recording again.
  void hide();
  // Runs layoutPanel() on a later turn of the event loop (the panel's
  // content changed); does nothing once the window is gone.
  void scheduleLayout();
  // Sizes the window to the panel and places it (see the class comment).
  void layoutPanel();

  bool isVisible() const;
  // Null until prepare() or the first show().
  QWidget* window() const;
  RecordingPanel* panel() const;
  bool hasUserMovedPanel() const { return hasUserMovedPanel_; }
  bool isFirstTimeShowingForCurrentRecording() const { return isFirstTimeShowingForCurrentRecording_; }

 private:
  AppState& state_;
  std::unique_ptr<RecordingPanelWindow> window_;
  bool hasUserMovedPanel_ = false;
  bool isFirstTimeShowingForCurrentRecording_ = true;
};

}  // namespace quill
