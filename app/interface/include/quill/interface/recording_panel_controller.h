#pragma once
// RecordingPanelController: owns the small floating panel that accompanies a
// dictation: "Recording…" with the live level while recording,
// "Polishing..." while the server works, and the result with Copy and Close
// when the text could not be pasted (no text field had the focus, or the
// paste failed). The panel floats above other windows at the top centre of
// the screen and never takes the keyboard focus from the application the
// user dictates into. A stand-in for the full recording panel: its content
// follows AppState's published state. Main thread only.

#include <memory>

class QWidget;

namespace quill {

class AppState;
class ResultPanelView;

class RecordingPanelController {
 public:
  explicit RecordingPanelController(AppState& state);
  ~RecordingPanelController();
  RecordingPanelController(const RecordingPanelController&) = delete;
  RecordingPanelController& operator=(const RecordingPanelController&) = delete;

  // Creates the window on first use and orders it to the front.
  void show();
  // The hide step: orders the window out; the next showing is the first of
  // its recording again.
  void hide();

  bool isVisible() const;
  // Null until the first show().
  QWidget* window() const;
  bool isFirstTimeShowingForCurrentRecording() const { return isFirstTimeShowingForCurrentRecording_; }

 private:
  void place();

  AppState& state_;
  std::unique_ptr<ResultPanelView> view_;
  bool isFirstTimeShowingForCurrentRecording_ = true;
};

}  // namespace quill
