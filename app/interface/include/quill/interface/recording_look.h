#pragma once
// RecordingLook: the recording panel while a dictation records or is being
// polished. Recording: the live level, the mode picker, "Stop Recording"
// with the hot key's badges and "Cancel" with "esc". Polishing (AppState's
// isUploading): a travelling wave, the turning arrow and "Polishing...", the
// mode picker disabled. The two cross-fade over 0.3 s. At least 380 pixels
// wide. Main thread only.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPropertyAnimation;

namespace quill {

class AppState;
class ModeMenuButton;
class PlainButton;
class TurningArrow;
class WaveformView;

class RecordingLook : public QWidget {
  Q_OBJECT

 public:
  explicit RecordingLook(AppState& state, QWidget* parent = nullptr);

  WaveformView* liveWaveform() const { return live_; }
  WaveformView* polishingWaveform() const { return polishing_; }
  ModeMenuButton* modeMenu() const { return modeMenu_; }
  PlainButton* stopButton() const { return stop_; }
  PlainButton* cancelButton() const { return cancel_; }
  // The labels of the stop button's key badges.
  QStringList stopBadgeLabels() const;
  // "Stop Recording"/"Cancel" while recording, the arrow and "Polishing..."
  // while polishing.
  QWidget* recordingControls() const { return recordingControls_; }
  QWidget* polishingControls() const { return polishingControls_; }

 private:
  void buildBadges();
  void uploadingChanged(bool animated);
  void fade(WaveformView* view, qreal to, bool animated);

  AppState& state_;
  WaveformView* live_ = nullptr;
  WaveformView* polishing_ = nullptr;
  ModeMenuButton* modeMenu_ = nullptr;
  PlainButton* stop_ = nullptr;
  PlainButton* cancel_ = nullptr;
  QWidget* stopBadges_ = nullptr;
  QWidget* recordingControls_ = nullptr;
  QWidget* polishingControls_ = nullptr;
  TurningArrow* arrow_ = nullptr;
};

}  // namespace quill
