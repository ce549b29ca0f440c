#pragma once
// SettingsView: the content of the settings window. While no user is signed
// in it shows the sign-in view; otherwise a sidebar of the pages beside the
// selected page.

#include <QWidget>

#include "quill/core/settings_page.h"

class QListWidget;
class QStackedWidget;

namespace quill {

class AppState;

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  SettingsView(AppState& state, SettingsPage page, QWidget* parent = nullptr);

  SettingsPage page() const { return page_; }
  // Selects a page as the sidebar does when the user chooses it.
  void choosePage(SettingsPage page);

 private:
  void buildSignedOut();
  void buildSignedIn();
  void showPage(SettingsPage page);

  AppState& state_;
  SettingsPage page_;
  QListWidget* sidebar_ = nullptr;
  QStackedWidget* pages_ = nullptr;
};

}  // namespace quill
