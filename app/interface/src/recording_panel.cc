#include "quill/interface/recording_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "quill/core/app_state.h"
#include "quill/interface/color_hex.h"
#include "quill/interface/recording_look.h"
#include "quill/interface/result_look.h"
#include "quill/interface/settings_colors.h"

namespace quill {

namespace {
constexpr int kPadding = 8;
constexpr qreal kCornerRadius = 12;
}  // namespace

RecordingPanel::RecordingPanel(AppState& state, std::function<void()> onContentChange, QWidget* parent)
    : QWidget(parent),
      state_(state),
      onContentChange_(std::move(onContentChange)),
      recordingLook_(new RecordingLook(state, this)),
      resultLook_(new ResultLook(state, this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(recordingLook_);
  layout->addWidget(resultLook_);
  connect(&state_, &AppState::transcriptionResultChanged, this, &RecordingPanel::chooseLook);
  connect(&state_, &AppState::showingTranscriptionResultChanged, this, [this] {
    chooseLook();
    if (onContentChange_) onContentChange_();
  });
  chooseLook();
}

bool RecordingPanel::showsResult() const {
  return state_.showingTranscriptionResult() && state_.transcriptionResult().has_value();
}

void RecordingPanel::chooseLook() {
  const bool result = showsResult();
  recordingLook_->setVisible(!result);
  resultLook_->setVisible(result);
}

void RecordingPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.fillPath(card, Qt::black);
  // The outline: light grey in a light scheme, the separator grey in a dark one.
  const QColor outline = isDark(palette()) ? QColor(255, 255, 255, 40) : colorFromHex(u"#e5e7eb");
  painter.setPen(QPen(outline, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kCornerRadius - 1, kCornerRadius - 1);
}

}  // namespace quill
