#pragma once
// ShortcutKeyCaps: a key combination drawn as raised key caps joined by "+",
// one per modifier and one for the key, as Linux desktops name them:
// [Ctrl] + [Alt] + [Space]. Its accessible name is the combination's text
// ("Ctrl+Alt+Space"). Main thread only.

#include <QWidget>

#include "platform/key_combination.h"

namespace quill {

class ShortcutKeyCaps : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutKeyCaps(const platform::KeyCombination& combination, QWidget* parent = nullptr);

  // The caps' labels, in order.
  const QStringList& caps() const { return caps_; }

 private:
  QStringList caps_;
};

}  // namespace quill
