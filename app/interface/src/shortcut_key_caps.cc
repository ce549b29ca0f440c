#include "quill/interface/shortcut_key_caps.h"

#include <QHBoxLayout>
#include <QLabel>

#include "quill/interface/key_cap_view.h"
#include "quill/interface/shortcut_labels.h"
#include "quill/interface/settings_colors.h"

namespace quill {

ShortcutKeyCaps::ShortcutKeyCaps(const platform::KeyCombination& combination, QWidget* parent)
    : QWidget(parent), caps_(shortcutCapLabels(combination)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  for (qsizetype i = 0; i < caps_.size(); ++i) {
    if (i > 0) {
      auto* plus = new QLabel(QStringLiteral("+"), this);
      QFont font = plus->font();
      font.setPixelSize(11);
      plus->setFont(font);
      QPalette palette = plus->palette();
      palette.setColor(QPalette::WindowText, secondaryTextColor(this->palette()));
      plus->setPalette(palette);
      row->addWidget(plus, 0, Qt::AlignVCenter);
    }
    row->addWidget(new KeyCapView(caps_[i], this), 0, Qt::AlignVCenter);
  }
  setAccessibleName(QString::fromStdString(platform::displayText(combination)));
}

}  // namespace quill
