#include "quill/interface/settings_accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>

#include "quill/interface/mode_row.h"
#include "quill/interface/sidebar_row.h"

namespace quill {

namespace {

class SelectableRowAccessible : public QAccessibleWidget {
 public:
  SelectableRowAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return button()->text();
    if (kind == QAccessible::Description) return button()->accessibleDescription();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    if (role() == QAccessible::PageTab) {
      state.selectable = true;
      state.selected = button()->isChecked();
    }
    return state;
  }

  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* settingsControls(const QString&, QObject* object) {
  if (auto* row = qobject_cast<SidebarRow*>(object)) return new SelectableRowAccessible(row, QAccessible::PageTab);
  if (auto* row = qobject_cast<ModeRow*>(object)) return new SelectableRowAccessible(row, QAccessible::RadioButton);
  return nullptr;
}

}  // namespace

void installSettingsAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&settingsControls);
    return true;
  }();
  (void)installed;
}

}  // namespace quill
