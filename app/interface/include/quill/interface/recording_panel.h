#pragma once
// RecordingPanel: the content of the floating panel that accompanies a
// dictation, on a black rounded card with a thin outline. It shows the
// result look while AppState shows a transcription result that has a text,
// and the recording look (recording or polishing) otherwise. It owns no
// window: RecordingPanelController hosts it, and hears through
// `onContentChange` when the result look comes or goes, to fit the window.
// Main thread only.

#include <QWidget>
#include <functional>

namespace quill {

class AppState;
class RecordingLook;
class ResultLook;

class RecordingPanel : public QWidget {
  Q_OBJECT

 public:
  RecordingPanel(AppState& state, std::function<void()> onContentChange, QWidget* parent = nullptr);

  RecordingLook* recordingLook() const { return recordingLook_; }
  ResultLook* resultLook() const { return resultLook_; }
  bool showsResult() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void chooseLook();

  AppState& state_;
  std::function<void()> onContentChange_;
  RecordingLook* recordingLook_;
  ResultLook* resultLook_;
};

}  // namespace quill
