#include "quill/interface/mode_menu_button.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "quill/core/app_state.h"
#include "quill/interface/mode_presentation.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/symbol_image.h"

namespace quill {

namespace {

constexpr int kBadgeSide = 22;

// The 22 x 22 rounded square with the mode's symbol.
QIcon modeBadge(std::string_view symbol, const QPalette& palette) {
  const qreal ratio = 2;
  QPixmap pixmap(QSize(kBadgeSide, kBadgeSide) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = isDark(palette);
  QColor fill = dark ? Qt::white : Qt::black;
  fill.setAlphaF(dark ? 0.12 : 0.07);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, kBadgeSide, kBadgeSide), 5, 5);
  painter.fillPath(path, fill);
  drawSymbol(painter, symbol, QRectF(5, 5, 12, 12), primaryTextColor(palette));
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

ModeMenuButton::ModeMenuButton(AppState& state, QWidget* parent)
    : QToolButton(parent), state_(state), modes_(new QMenu(this)) {
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  setIconSize(QSize(kBadgeSide, kBadgeSide));
  setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; spacing: 7px; }"
                               "QToolButton::menu-indicator { image: none; width: 0; }"));
  QFont titleFont = font();
  titleFont.setPixelSize(12);
  titleFont.setWeight(QFont::Medium);
  setFont(titleFont);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (SayMode mode : listedSayModes()) {
    const ModePresentation shown = presentationOf(mode);
    QAction* action = modes_->addAction(symbolIcon(shown.symbol, primaryTextColor(palette())), shown.title);
    action->setData(static_cast<int>(mode));
    connect(action, &QAction::triggered, this, [this, mode] { state_.setSelectedMode(mode); });
  }
  setMenu(modes_);
  connect(&state_, &AppState::selectedModeChanged, this, &ModeMenuButton::refresh);
  connect(&state_, &AppState::isUploadingChanged, this, &ModeMenuButton::refresh);
  refresh();
}

void ModeMenuButton::refresh() {
  const ModePresentation shown = presentationOf(state_.selectedMode());
  setText(shown.title);
  setIcon(modeBadge(shown.symbol, palette()));
  setAccessibleName(QStringLiteral("Mode: ") + shown.title);
  for (QAction* action : modes_->actions()) {
    action->setEnabled(static_cast<SayMode>(action->data().toInt()) != state_.selectedMode());
  }
  setEnabled(!state_.isUploading());
}

}  // namespace quill
