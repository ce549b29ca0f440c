#pragma once
// ShortcutKeyCaps: a key combination drawn as key caps, one per modifier
// and one for the key, as Linux desktops name them ("Alt", "Space"). Its
// accessible name is the combination's text ("Alt+Space").

#include <QWidget>

#include "platform/key_combination.h"

namespace quill {

class ShortcutKeyCaps : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutKeyCaps(const platform::KeyCombination& combination, QWidget* parent = nullptr);

  const QStringList& caps() const { return caps_; }

 private:
  QStringList caps_;
};

}  // namespace quill
