#include "quill/interface/mode_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "quill/interface/mode_presentation.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"

namespace quill {

ModeRow::Display ModeRow::display(SayMode mode) {
  switch (mode) {
    case SayMode::dictation:
      return {Accent::blue,
              QStringLiteral("Fastest. Clean transcription, inserted straight away.")};
    case SayMode::note:
      return {Accent::orange, QStringLiteral("Structured note with bullet points.")};
    case SayMode::message:
      return {Accent::indigo,
              QStringLiteral("Professional message or email body, ready to send.")};
    case SayMode::article:
      return {Accent::teal,
              QStringLiteral("Long-form prose, structured and readable.")};
    case SayMode::ultra:
      return {Accent::green,
              QStringLiteral("Transcribed on your computer. Your audio never leaves the device.")};
  }
  return display(SayMode::dictation);
}

ModeRow::ModeRow(SayMode mode, bool isSelected, QWidget* parent) : QAbstractButton(parent), mode_(mode) {
  const Display shown = display(mode);
  const ModePresentation presented = presentationOf(mode);
  setText(presented.title);
  setCheckable(true);
  setChecked(isSelected);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleDescription(shown.description);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  const QColor symbolColor = isSelected ? accentColor(shown.accent, palette()) : secondaryTextColor(palette());
  titleRow->addWidget(symbolLabel(presented.symbol, symbolColor, 16, this));
  titleRow->addWidget(weightedLabel(presented.title, QFont::Medium, this));
  titleRow->addStretch(1);
  column->addLayout(titleRow);
  description_ = captionLabel(shown.description, this);
  column->addWidget(description_);
  row->addLayout(column, 1);
  QLabel* mark = isSelected ? symbolLabel("checkmark.circle.fill", accentColor(Accent::green, palette()), 18, this)
                            : symbolLabel("circle", secondaryTextColor(palette()), 18, this);
  row->addWidget(mark, 0, Qt::AlignTop);
  for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ModeRow::sizeHint() const { return layout()->sizeHint(); }

QSize ModeRow::minimumSizeHint() const { return layout()->minimumSize(); }

void ModeRow::paintEvent(QPaintEvent*) {
  // The ring marks keyboard focus only, as the toolkit's own controls do.
  if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ring = accentColor(Accent::blue, palette());
  ring.setAlphaF(0.8f);
  painter.setPen(QPen(ring, 1.5));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
}

}  // namespace quill
