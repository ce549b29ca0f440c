#include "quill/interface/shortcut_key_caps.h"

#include <QHBoxLayout>
#include <QLabel>

#include "quill/interface/settings_text.h"

namespace quill {

ShortcutKeyCaps::ShortcutKeyCaps(const platform::KeyCombination& combination, QWidget* parent) : QWidget(parent) {
  const QString text = fromStd(platform::displayText(combination));
  setAccessibleName(text);
  caps_ = text.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (const QString& cap : caps_) {
    QLabel* label = weightedLabel(cap, QFont::Medium, this);
    label->setStyleSheet(QStringLiteral("QLabel { border: 1px solid rgba(255,255,255,64); border-radius: 4px;"
                                        " background: rgba(255,255,255,20); padding: 1px 6px; }"));
    layout->addWidget(label);
  }
}

}  // namespace quill
