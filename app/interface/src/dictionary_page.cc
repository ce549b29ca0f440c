#include "quill/interface/dictionary_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "quill/interface/section_header.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/status_panel.h"

namespace quill {

DictionaryPage::DictionaryPage(QWidget* parent) : QWidget(parent) {
  setMaximumWidth(600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new StatusPanel(8, this);
  panel->content()->addWidget(
      new SectionHeader("text.book.closed.fill", Accent::teal, QStringLiteral("Dictionary"), panel));
  panel->content()->addWidget(secondaryLabel(QStringLiteral("Dictionary coming soon..."), panel));
  layout->addWidget(panel);
}

}  // namespace quill
