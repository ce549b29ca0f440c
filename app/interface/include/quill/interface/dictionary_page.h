#pragma once
// DictionaryPage: the dictionary's place in the settings, not yet filled:
// its header and "Dictionary coming soon...".

#include <QWidget>

namespace quill {

class DictionaryPage : public QWidget {
  Q_OBJECT

 public:
  explicit DictionaryPage(QWidget* parent = nullptr);
};

}  // namespace quill
