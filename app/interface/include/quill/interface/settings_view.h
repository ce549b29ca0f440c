#pragma once
// SettingsView: the content of the settings window. While no user is signed
// in it shows the sign-in view, centred in a scroll area; otherwise the
// sidebar of pages beside the selected page, on black. It follows the
// state's user: signing out turns it into the sign-in view at once, signing
// in back into the pages with the page last selected.
//
// Every change of the selected page sends "Settings Viewed" (Source
// "missing-permissions" for the Permissions page while a required
// permission is missing, else "user-navigation"); with no user signed in the
// selection returns to Account and nothing is sent. Each page's view is made
// afresh when it comes on screen (see settings_page_table.h). Main thread.

#include <QWidget>

#include "quill/core/settings_page.h"
#include "quill/interface/settings_services.h"

class QStackedLayout;

namespace quill {

class AppState;
class SettingsSidebar;

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  SettingsView(AppState& state, SettingsPage page, SettingsServices services = {}, QWidget* parent = nullptr);

  SettingsPage page() const { return page_; }
  // Selects a page as the sidebar does when the user chooses it.
  void choosePage(SettingsPage page);

  // Null while signed out.
  SettingsSidebar* sidebar() const { return sidebar_; }
  // The view of the page on screen; null while signed out.
  QWidget* pageView() const { return pageView_; }

 private:
  void showContentForUser();
  QWidget* buildSignedOut();
  QWidget* buildSignedIn();
  void showPageView();

  AppState& state_;
  SettingsServices services_;
  SettingsPage page_;
  QStackedLayout* stack_ = nullptr;
  QWidget* content_ = nullptr;
  bool signedIn_ = false;
  SettingsSidebar* sidebar_ = nullptr;
  QWidget* pageArea_ = nullptr;
  QWidget* pageView_ = nullptr;
};

}  // namespace quill
