#include "quill/interface/status_panel_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "quill/interface/color_hex.h"

namespace quill {

namespace {
constexpr int kSideMargin = 18;
constexpr int kBottomMargin = 16;
constexpr int kVerticalPadding = 12;
constexpr int kSidePadding = 16;
constexpr qreal kRadius = 8;
}  // namespace

StatusPanelStyle::StatusPanelStyle(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSideMargin + kSidePadding, kVerticalPadding, kSideMargin + kSidePadding,
                             kBottomMargin + kVerticalPadding);
  layout->addWidget(content_);
}

QColor StatusPanelStyle::cardColor() { return colorFromHex(u"#161617"); }

void StatusPanelStyle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(kSideMargin, 0, -kSideMargin, -kBottomMargin);
  QPainterPath path;
  path.addRoundedRect(card, kRadius, kRadius);
  painter.fillPath(path, cardColor());
}

}  // namespace quill
