#include "quill/interface/status_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "quill/interface/settings_colors.h"

namespace quill {

namespace {
constexpr int kOuterSide = 18;
constexpr int kOuterBottom = 16;
constexpr int kInnerSide = 16;
constexpr int kInnerVertical = 12;
}  // namespace

StatusPanel::StatusPanel(int spacing, QWidget* parent) : QFrame(parent) {
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(kOuterSide + kInnerSide, kInnerVertical, kOuterSide + kInnerSide,
                               kOuterBottom + kInnerVertical);
  content_->setSpacing(spacing);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect()).adjusted(kOuterSide, 0, -kOuterSide, -kOuterBottom);
  QPainterPath path;
  path.addRoundedRect(card, 8, 8);
  painter.fillPath(path, panelColor());
}

}  // namespace quill
