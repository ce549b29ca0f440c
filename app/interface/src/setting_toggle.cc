#include "quill/interface/setting_toggle.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "quill/interface/settings_text.h"
#include "quill/interface/subtle_hover.h"

namespace quill {

SettingToggle::SettingToggle(const QString& title, const QString& caption, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6 - SubtleHover::kReach);
  checkBox_ = new QCheckBox(title);
  QFont font = checkBox_->font();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.1);
  checkBox_->setFont(font);
  auto* hover = new SubtleHover(checkBox_, 6, this);
  hover->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  layout->addWidget(hover);
  caption_ = captionLabel(caption, this);
  // In line with the switch inside the highlight's reach.
  caption_->setContentsMargins(SubtleHover::kReach, 0, 0, 0);
  layout->addWidget(caption_);
  connect(checkBox_, &QCheckBox::toggled, this, &SettingToggle::toggled);
}

void SettingToggle::setChecked(bool checked) {
  const QSignalBlocker block(checkBox_);
  checkBox_->setChecked(checked);
}

bool SettingToggle::isChecked() const { return checkBox_->isChecked(); }

}  // namespace quill
