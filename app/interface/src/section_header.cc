#include "quill/interface/section_header.h"

#include <QHBoxLayout>
#include <QLabel>

#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"

namespace quill {

SectionHeader::SectionHeader(std::string_view symbol, Accent accent, const QString& title, QWidget* parent)
    : QWidget(parent) {
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->addWidget(symbolLabel(symbol, accentColor(accent, palette()), 18, this));
  title_ = weightedLabel(title, QFont::DemiBold, this);
  layout_->addWidget(title_);
  layout_->addStretch(1);
}

void SectionHeader::addTrailing(QWidget* widget) { layout_->addWidget(widget); }

}  // namespace quill
