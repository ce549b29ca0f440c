#include "quill/interface/settings_sidebar.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "quill/core/app_state.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/sidebar_row.h"
#include "quill/interface/subtle_hover.h"

namespace quill {

bool requiredPermissionsGranted(const AppState& state) {
  return state.microphonePermissionStatus() == PermissionStatus::authorized &&
         state.accessibilityPermissionStatus() == PermissionStatus::authorized;
}

std::vector<SettingsPage> SettingsSidebar::sidebarPages(bool supportsMeetingRecording) {
  std::vector<SettingsPage> pages{SettingsPage::account, SettingsPage::general, SettingsPage::modes};
  if (supportsMeetingRecording) pages.push_back(SettingsPage::meetings);
  for (SettingsPage page : {SettingsPage::permissions, SettingsPage::shortcut, SettingsPage::dictionary,
                            SettingsPage::history}) {
    pages.push_back(page);
  }
  return pages;
}

SettingsSidebar::SettingsSidebar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setFixedWidth(kWidth);
  setAccessibleName(QStringLiteral("Settings pages"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8 - SubtleHover::kReach, 8, 8 - SubtleHover::kReach, 8);
  // The hover highlights' reach already keeps the rows apart.
  layout->setSpacing(0);
  for (SettingsPage page : sidebarPages(state.supportsMeetingRecording())) {
    auto* row = new SidebarRow(page);
    rows_.push_back(row);
    layout->addWidget(new SubtleHover(row, 6, this));
    connect(row, &SidebarRow::clicked, this, [this, page] { emit pageChosen(page); });
  }
  layout->addStretch(1);
  refreshWarning();
  connect(&state_, &AppState::permissionStatusesChanged, this, &SettingsSidebar::refreshWarning);
}

SidebarRow* SettingsSidebar::row(SettingsPage page) const {
  for (SidebarRow* row : rows_) {
    if (row->page() == page) return row;
  }
  return nullptr;
}

void SettingsSidebar::setSelectedPage(SettingsPage page) {
  for (SidebarRow* row : rows_) row->setSelected(row->page() == page);
}

void SettingsSidebar::refreshWarning() {
  if (SidebarRow* permissions = row(SettingsPage::permissions)) {
    permissions->setWarning(!requiredPermissionsGranted(state_));
  }
}

void SettingsSidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, panelColor());
}

}  // namespace quill
