#include "quill/interface/history_item_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "quill/core/say_mode.h"
#include "quill/interface/date_text.h"
#include "quill/interface/mode_presentation.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/subtle_hover.h"
#include "quill/interface/symbol_image.h"

namespace quill {

namespace {
QLabel* caption(const QString& text, const QColor& color, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(captionFont(label->font()));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QString capitalised(const QString& text) {
  QString result = text.toLower();
  bool start = true;
  for (QChar& c : result) {
    if (start && c.isLetter()) c = c.toUpper();
    start = c.isSpace();
  }
  return result;
}

}  // namespace

QString HistoryItemRow::kindLabel(const HistoryItem& item) {
  if (item.kind == HistoryItem::Kind::meeting) return QStringLiteral("Meeting");
  if (auto mode = sayModeFromString(item.mode)) return presentationOf(*mode).title;
  return capitalised(QString::fromStdString(item.mode));
}

HistoryItemRow::HistoryItemRow(const HistoryItem& item, Actions actions, const std::string& localeName,
                               QWidget* parent)
    : QWidget(parent), item_(item), actions_(std::move(actions)) {
  const bool meeting = item_.kind == HistoryItem::Kind::meeting;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 10, 0, 10);
  column_->setSpacing(10);

  auto* first = new QHBoxLayout();
  first->setSpacing(8);
  if (meeting) {
    first->addWidget(symbolLabel("person.2.wave.2.fill", accentColor(Accent::teal, palette()), 14, this));
  }
  QLabel* kind = caption(kindLabel(item_), secondaryTextColor(palette()), this);
  QFont medium = kind->font();
  medium.setWeight(QFont::Medium);
  kind->setFont(medium);
  first->addWidget(kind);
  date_ = caption(mediumDateShortTime(item_.createdAt, localeName), tertiaryTextColor(palette()), this);
  first->addWidget(date_);
  if (auto duration = item_.formattedDuration()) {
    first->addWidget(caption(QString::fromStdString(*duration), tertiaryTextColor(palette()), this));
  }
  first->addStretch(1);
  auto* buttons = new QHBoxLayout();
  // The buttons' faces stand 6 apart; each highlight reaches beyond its face.
  buttons->setSpacing(kButtonSpacing - 2 * SubtleHover::kReach);
  first->addLayout(buttons);

  const QColor primary = primaryTextColor(palette());
  if (meeting) {
    open_ = actionButton(QStringLiteral("Full transcript"), buttons);
    open_->setText(QStringLiteral("Full transcript"));
    open_->setFont(captionFont(open_->font()));
    open_->setIcon(symbolIcon("arrow.up.forward.square", primary));
    open_->setIconSize(QSize(12, 12));
    open_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open_->setLayoutDirection(Qt::RightToLeft);
    open_->setToolTip(QStringLiteral("Open the full transcript in Quillmate"));
    connect(open_, &QToolButton::clicked, this, [this] {
      if (actions_.onOpen) actions_.onOpen();
    });
  } else {
    copy_ = actionButton(QStringLiteral("Copy"), buttons);
    setCopied(false);
    connect(copy_, &QToolButton::clicked, this, [this] {
      // Only a copy that took says so.
      if (!actions_.onCopy || !actions_.onCopy()) return;
      setCopied(true);
      // Every click schedules its own reset; the row's own timer dies with it.
      QTimer::singleShot(kCopiedFeedbackMilliseconds, this, [this] { setCopied(false); });
    });
    insert_ = actionButton(QStringLiteral("Insert"), buttons);
    insert_->setIcon(symbolIcon("text.insert", primary));
    insert_->setToolTip(QStringLiteral("Insert"));
    connect(insert_, &QToolButton::clicked, this, [this] {
      if (actions_.onInsert) actions_.onInsert();
    });
  }
  delete_ = actionButton(QStringLiteral("Delete"), buttons);
  delete_->setIcon(symbolIcon("trash", accentColor(Accent::red, palette())));
  delete_->setToolTip(QStringLiteral("Delete"));
  connect(delete_, &QToolButton::clicked, this, [this] {
    if (actions_.onDelete) actions_.onDelete();
  });
  column_->addLayout(first);

  text_ = plainLabel(QString::fromStdString(item_.text), this);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont textFont = text_->font();
  textFont.setPixelSize(13);
  text_->setFont(textFont);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // At most five lines; the rest is cut off (copy and insert use it all).
  text_->setMaximumHeight(QFontMetrics(textFont).lineSpacing() * kTextLineLimit + 2);
  text_->setAccessibleName(QStringLiteral("Text"));
  column_->addWidget(text_);
  if (meeting) buildSummary();
}

QToolButton* HistoryItemRow::actionButton(const QString& name, QHBoxLayout* buttons) {
  auto* button = new QToolButton();
  // Borderless: under the pointer only the shared highlight shows.
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 1px; }"));
  button->setIconSize(QSize(14, 14));
  button->setAccessibleName(name);
  button->setCursor(Qt::PointingHandCursor);
  buttons->addWidget(new SubtleHover(button, kButtonCornerRadius, this), 0, Qt::AlignVCenter);
  return button;
}

void HistoryItemRow::setCopied(bool copied) {
  didCopy_ = copied;
  copy_->setIcon(copied ? symbolIcon("checkmark", accentColor(Accent::green, palette()))
                        : symbolIcon("doc.on.doc", primaryTextColor(palette())));
  copy_->setToolTip(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
  copy_->setAccessibleName(copy_->toolTip());
}

void HistoryItemRow::setItem(const HistoryItem& item) {
  const bool summaryChanged = item.summary != item_.summary;
  item_ = item;
  if (summaryChanged && item_.kind == HistoryItem::Kind::meeting) buildSummary();
}

void HistoryItemRow::buildSummary() {
  delete summary_;
  summary_ = new QWidget(this);
  auto* lines = new QVBoxLayout(summary_);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(4);
  if (!item_.summary) {
    lines->addWidget(caption(QStringLiteral("Summary is being generated…"), tertiaryTextColor(palette()), summary_));
  } else {
    for (const std::string& point : *item_.summary) {
      auto* line = new QHBoxLayout();
      line->setSpacing(6);
      QLabel* bullet = plainLabel(QStringLiteral("•"), summary_);
      QPalette teal = bullet->palette();
      teal.setColor(QPalette::WindowText, accentColor(Accent::teal, palette()));
      bullet->setPalette(teal);
      line->addWidget(bullet, 0, Qt::AlignTop);
      QLabel* text = caption(QString::fromStdString(point), secondaryTextColor(palette()), summary_);
      QFont font = text->font();
      font.setPixelSize(12);
      text->setFont(font);
      text->setWordWrap(true);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      line->addWidget(text, 1);
      lines->addLayout(line);
    }
  }
  column_->addWidget(summary_);
}

QStringList HistoryItemRow::summaryTexts() const {
  QStringList texts;
  if (!summary_) return texts;
  for (auto* label : summary_->findChildren<QLabel*>()) {
    if (label->text() != QStringLiteral("•")) texts << label->text();
  }
  return texts;
}

void HistoryItemRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (item_.kind == HistoryItem::Kind::meeting && actions_.onLoadSummary) actions_.onLoadSummary();
}

}  // namespace quill
