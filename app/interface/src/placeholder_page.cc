#include "quill/interface/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "quill/interface/section_header.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/status_panel.h"

namespace quill {

PlaceholderPage::PlaceholderPage(SettingsPage page, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new StatusPanel(8, this);
  panel->content()->addWidget(new SectionHeader(sidebarSymbol(page), Accent::grey, fromStd(toString(page)), panel));
  panel->content()->addWidget(secondaryLabel(QStringLiteral("This page is not available yet."), panel));
  layout->addWidget(panel);
  layout->addStretch(1);
  setMaximumWidth(600);
}

}  // namespace quill
