#include "quill/interface/meeting_prompt_view.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPointer>
#include <QVariantAnimation>

#include "quill/interface/subtle_hover.h"

namespace quill {

namespace {

constexpr int kBarSteps = 1000;

// Black card, white title, secondary subtitle and teal Record; the buttons'
// hover is the shared highlight (SubtleHover), not a style of their own.
constexpr const char* kStyle = R"(
  #MeetingPromptCard { background: #000000; border: 1px solid #3a3a3c; border-radius: 12px; }
  #MeetingPromptTitle { color: #ffffff; font-weight: 600; }
  #MeetingPromptSubtitle { color: #98989d; font-size: small; }
  #MeetingPromptRecord { background: #30b0c7; color: #ffffff; font-weight: 500; border: none;
                         border-radius: 6px; padding: 3px 10px; }
  #MeetingPromptClose { color: #98989d; border: none; border-radius: 4px; padding: 2px; }
  #MeetingPromptBar { background: transparent; border: none; }
  #MeetingPromptBar::chunk { background: rgba(48, 176, 199, 0.6); }
)";

constexpr qreal kRecordCornerRadius = 6;
constexpr qreal kCloseCornerRadius = 4;
// The close button stands 2 points further from Record than the row's 10.
constexpr int kButtonGap = 10 + 2;

}  // namespace

MeetingPromptView::MeetingPromptView(std::optional<std::string> platform, base::Executor& mainQueue, QWidget* parent)
    : QWidget(parent), mainQueue_(mainQueue) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Record this meeting?"));
  setAccessibleName(QStringLiteral("Meeting Prompt"));
  setFixedWidth(kWidth);
  setStyleSheet(QString::fromLatin1(kStyle));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new QWidget(this);
  card->setObjectName(QStringLiteral("MeetingPromptCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(card);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout();
  // The close button's highlight reaches into the right margin.
  row->setContentsMargins(14, 12, 14 - SubtleHover::kReach, 12);
  row->setSpacing(10);

  auto* icon = new QLabel(card);
  icon->setPixmap(QIcon::fromTheme(QStringLiteral("call-start")).pixmap(22, 22));
  row->addWidget(icon);

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  title_ = new QLabel(QString::fromStdString(platform.value_or("Meeting") + " call detected"), card);
  title_->setObjectName(QStringLiteral("MeetingPromptTitle"));
  auto* subtitle = new QLabel(QStringLiteral("Record this meeting?"), card);
  subtitle->setObjectName(QStringLiteral("MeetingPromptSubtitle"));
  texts->addWidget(title_);
  texts->addWidget(subtitle);
  row->addLayout(texts);
  row->addSpacing(12);
  row->addStretch();

  record_ = new QPushButton(QStringLiteral("Record"));
  record_->setObjectName(QStringLiteral("MeetingPromptRecord"));
  record_->setFocusPolicy(Qt::NoFocus);
  close_ = new QToolButton();
  close_->setObjectName(QStringLiteral("MeetingPromptClose"));
  close_->setText(QStringLiteral("\u2715"));
  close_->setAccessibleName(QStringLiteral("Close"));
  close_->setFocusPolicy(Qt::NoFocus);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(kButtonGap - 2 * SubtleHover::kReach);
  buttons->addWidget(new SubtleHover(record_, kRecordCornerRadius, card));
  buttons->addWidget(new SubtleHover(close_, kCloseCornerRadius, card));
  row->addLayout(buttons);
  column->addLayout(row);

  bar_ = new QProgressBar(card);
  bar_->setObjectName(QStringLiteral("MeetingPromptBar"));
  bar_->setRange(0, kBarSteps);
  bar_->setValue(kBarSteps);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(2);
  column->addWidget(bar_);

  barAnimation_ = new QVariantAnimation(this);
  barAnimation_->setStartValue(1.0);
  barAnimation_->setEndValue(0.0);
  barAnimation_->setDuration(kCountdownSeconds * 1000);
  barAnimation_->setEasingCurve(QEasingCurve::Linear);
  connect(barAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    barProgress_ = value.toDouble();
    bar_->setValue(static_cast<int>(barProgress_ * kBarSteps));
  });

  connect(record_, &QPushButton::clicked, this, &MeetingPromptView::recordRequested);
  connect(close_, &QToolButton::clicked, this, &MeetingPromptView::dismissRequested);
  adjustSize();
}

MeetingPromptView::~MeetingPromptView() = default;

QString MeetingPromptView::titleText() const { return title_->text(); }

void MeetingPromptView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  // The countdown starts with the first showing.
  started_ = true;
  barAnimation_->start();
  scheduleTick();
}

void MeetingPromptView::scheduleTick() {
  QPointer<MeetingPromptView> weak(this);
  timer_ = mainQueue_.asyncAfter(std::chrono::seconds(1), [weak] {
    if (weak) weak->tick();
  });
}

void MeetingPromptView::tick() {
  // Hovering holds the count (the bar runs on).
  if (!isHovering_) --remaining_;
  if (remaining_ <= 0) {
    emit dismissRequested();
    return;
  }
  scheduleTick();
}

void MeetingPromptView::enterEvent(QEnterEvent* event) {
  isHovering_ = true;
  QWidget::enterEvent(event);
}

void MeetingPromptView::leaveEvent(QEvent* event) {
  isHovering_ = false;
  QWidget::leaveEvent(event);
}

void MeetingPromptView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit recordRequested();
      return;
    case Qt::Key_Escape:
      emit dismissRequested();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace quill
