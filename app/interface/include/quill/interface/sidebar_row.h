#pragma once
// SidebarRow: one page in the settings sidebar: the page's symbol and title,
// a white 10 % rounded background while it is the selected page, and, when
// it carries the missing-permission warning, an orange title and an orange
// warning mark at its end. A checkable button: the whole row reacts to
// clicks, Space and Return, and reports itself checked while selected.

#include <QAbstractButton>

#include "quill/core/settings_page.h"

namespace quill {

class SidebarRow : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SidebarRow(SettingsPage page, QWidget* parent = nullptr);

  SettingsPage page() const { return page_; }
  void setSelected(bool selected);
  bool isSelected() const { return isChecked(); }
  void setWarning(bool warning);
  bool hasWarning() const { return hasWarning_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Selection is the sidebar's to change; a click only asks for it.
  void nextCheckState() override {}

 private:
  SettingsPage page_;
  bool hasWarning_ = false;
};

}  // namespace quill
