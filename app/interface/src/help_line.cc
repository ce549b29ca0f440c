#include "quill/interface/help_line.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"

namespace quill {

HelpLine::HelpLine(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->setSpacing(0);
  layout->addStretch(1);
  lead_ = secondaryLabel(QStringLiteral("For help enabling permissions, please "), this);
  lead_->setCursor(Qt::PointingHandCursor);
  lead_->installEventFilter(this);
  link_ = new QPushButton(QStringLiteral("click here"), this);
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  const QColor blue = accentColor(Accent::blue, palette());
  link_->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none;"
                                      " padding: 0; background: transparent; }")
                           .arg(blue.name()));
  layout->addWidget(lead_);
  layout->addWidget(link_);
  layout->addStretch(1);
  connect(link_, &QPushButton::clicked, this, &HelpLine::activated);
}

bool HelpLine::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lead_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    emit activated();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quill
