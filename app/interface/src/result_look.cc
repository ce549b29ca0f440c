#include "quill/interface/result_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <chrono>

#include "quill/core/app_state.h"
#include "quill/core/context_service.h"
#include "quill/interface/plain_button.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/symbol_image.h"

namespace quill {

namespace {

constexpr int kMinimumTextHeight = 15;
constexpr int kMaximumTextHeight = 300;

QLabel* textLabel(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  return label;
}

}  // namespace

ResultLook::ResultLook(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 4);
  QLabel* title = textLabel(QStringLiteral("Unable to auto-insert:"), 13, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setContentsMargins(4, 4, 0, 0);
  header->addWidget(title, 0, Qt::AlignVCenter);
  header->addStretch(1);
  close_ = new PlainButton(QStringLiteral("Close"), 0, this);
  QColor closeColor = secondaryTextColor(palette());
  closeColor.setAlphaF(closeColor.alphaF() * 0.9);
  close_->addToFace(symbolLabel("xmark.circle.fill", closeColor, 16, close_));
  close_->setToolTip(QStringLiteral("Close"));
  header->addWidget(close_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  // Text from outside is shown as it is, never read as markup.
  text_ = new QTextEdit(this);
  text_->setAcceptRichText(false);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->setFocusPolicy(Qt::NoFocus);
  text_->setAccessibleName(QStringLiteral("Transcription"));
  text_->document()->setDocumentMargin(4);
  QFont textFont = text_->font();
  textFont.setPixelSize(13);
  text_->setFont(textFont);
  QPalette textPalette = text_->palette();
  textPalette.setColor(QPalette::Base, Qt::transparent);
  text_->setPalette(textPalette);
  column->addWidget(text_);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 8, 4, 2);
  buttons->addStretch(1);
  insert_ = new PlainButton(QStringLiteral("Insert"), 4, this);
  insert_->addToFace(symbolLabel("text.insert", primaryTextColor(palette()), 14, insert_));
  insert_->addToFace(textLabel(QStringLiteral("Insert"), 12, insert_));
  copy_ = new PlainButton(QStringLiteral("Copy"), 4, this);
  copyIcon_ = symbolLabel("doc.on.doc", primaryTextColor(palette()), 14, copy_);
  copyText_ = textLabel(QStringLiteral("Copy"), 12, copy_);
  copy_->addToFace(copyIcon_);
  copy_->addToFace(copyText_);
  buttons->addWidget(insert_);
  buttons->addWidget(copy_);
  column->addLayout(buttons);

  connect(close_, &QAbstractButton::clicked, this, [this] { state_.hideResultPanel(); });
  connect(insert_, &QAbstractButton::clicked, this, [this] {
    const auto& text = state_.transcriptionResult();
    if (!text || !state_.contextService()) return;
    // The panel goes once the text was seen in the field; otherwise it stays.
    QPointer<ResultLook> self(this);
    state_.contextService()->insertTextSeen(*text, [self](bool seen) {
      if (self && seen) self->state_.hideResultPanel();
    });
  });
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    // A copy that did not take keeps the panel and claims nothing.
    if (!state_.copyResultToPasteboard()) return;
    setCopiedFeedback(true);
    // Every press schedules its own reset; those still pending go with
    // this view.
    std::erase_if(copiedResets_, [](const base::ScopedTask& reset) { return !reset.active(); });
    QPointer<ResultLook> self(this);
    copiedResets_.emplace_back(state_.mainQueue().asyncAfter(std::chrono::milliseconds(kCopiedFeedbackMilliseconds),
                                                             [self] {
                                                               if (self) self->setCopiedFeedback(false);
                                                             }));
  });
  connect(&state_, &AppState::transcriptionResultChanged, this, &ResultLook::refreshText);
  refreshText();
}

void ResultLook::refreshText() {
  const QString text = QString::fromStdString(state_.transcriptionResult().value_or(std::string()));
  if (text_->toPlainText() != text) text_->setPlainText(text);
  fitTextHeight();
}

void ResultLook::fitTextHeight() {
  text_->document()->setTextWidth(kWidth - 8 - 2 * text_->frameWidth());
  const int height = static_cast<int>(std::ceil(text_->document()->size().height())) + 2 * text_->frameWidth();
  text_->setFixedHeight(std::clamp(height, kMinimumTextHeight, kMaximumTextHeight));
}

void ResultLook::setCopiedFeedback(bool shown) {
  showCopiedFeedback_ = shown;
  copyText_->setText(shown ? QStringLiteral("Copied!") : QStringLiteral("Copy"));
  copy_->setAccessibleName(copyText_->text());
  const QColor color = primaryTextColor(palette());
  copyIcon_->setPixmap(symbolPixmap(shown ? "checkmark" : "doc.on.doc", color, 14, copyIcon_->devicePixelRatioF()));
}

}  // namespace quill
