#pragma once
// WaveformView: a row of vertical rounded bars that follow the audio level,
// or roll as a wave without input (WaveformConfiguration). It has the fixed
// height of its configuration and takes the width it is offered.
//
// Its state is seeded when it is first shown. While shown, one 60 Hz timer
// advances it and repaints; the timer stops while the view is hidden, so a
// hidden panel costs nothing. Main thread only.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QWidget>

#include "quill/interface/waveform_state.h"

namespace quill {

class WaveformView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

 public:
  explicit WaveformView(const WaveformConfiguration& configuration, QWidget* parent = nullptr);

  // The current level, nominally 0...1 (clamped where used). A change after
  // the first value feeds the bars at once.
  void setAudioLevel(double level);
  double audioLevel() const { return audioLevel_; }

  // Fades the whole view (0 transparent ... 1 opaque).
  qreal opacity() const { return opacity_; }
  void setOpacity(qreal opacity);

  const WaveformState& state() const { return state_; }
  bool isTicking() const { return timer_.isActive(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  WaveformState state_;
  double audioLevel_ = 0;
  bool hasLevel_ = false;
  qreal opacity_ = 1;
  QBasicTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace quill
