#include "quill/interface/modes_page.h"

#include <QFrame>
#include <QVBoxLayout>

#include "quill/core/app_state.h"
#include "quill/interface/mode_row.h"
#include "quill/interface/section_header.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/status_panel.h"
#include "quill/interface/subtle_hover.h"
#include "quill/interface/ultra_mode_details.h"

namespace quill {

ModesPage::ModesPage(AppState& state, const SettingsServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
  setMaximumWidth(720);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* panel = new StatusPanel(16, this);
  panel->content()->addWidget(new SectionHeader("wand.and.stars", Accent::indigo, QStringLiteral("Modes"), panel));
  auto* list = new QWidget(panel);
  list_ = new QVBoxLayout(list);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(16 - 2 * SubtleHover::kReach);
  panel->content()->addWidget(list);
  layout->addWidget(panel);
  connect(&state_, &AppState::selectedModeChanged, this, &ModesPage::rebuild);
  rebuild();
}

void ModesPage::rebuild() {
  // The panel of the on-device mode keeps its place (and its confirmation)
  // across a change of the selection; the rows are made anew.
  if (ultra_) list_->removeWidget(ultra_);
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  rows_.clear();
  QWidget* parent = list_->parentWidget();
  bool first = true;
  for (SayMode mode : services_.listedModes) {
    if (!first) {
      auto* line = new QFrame(parent);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Plain);
      QPalette palette = line->palette();
      palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 30));
      line->setPalette(palette);
      list_->addWidget(line);
    }
    first = false;
    auto* row = new ModeRow(mode, mode == state_.selectedMode());
    rows_.push_back(row);
    list_->addWidget(new SubtleHover(row, 8, parent));
    connect(row, &ModeRow::clicked, this, [this, mode] { state_.setSelectedMode(mode); });
    if (mode == SayMode::ultra && services_.ultraModels) {
      if (!ultra_) {
        ultra_ = new UltraModeDetails({.models = services_.ultraModels,
                                       .modelsDirectory = services_.ultraModelsDirectory,
                                       .cleanup = services_.ultraCleanup,
                                       .settings = services_.settings},
                                      parent);
        // In line with the row's title.
        ultra_->setContentsMargins(26, 0, 0, 0);
      }
      list_->addWidget(ultra_);
    }
  }
}

}  // namespace quill
