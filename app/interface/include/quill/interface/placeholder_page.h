#pragma once
// PlaceholderPage: stands for a page whose view is not built yet: its title
// and a line that says so.

#include <QWidget>

#include "quill/core/settings_page.h"

namespace quill {

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderPage(SettingsPage page, QWidget* parent = nullptr);
};

}  // namespace quill
