#pragma once
// The settings window's page table: for each SettingsPage, whether the page
// sits in a vertical scroll area, and how its view is made. The window makes
// a fresh view each time a page comes on screen.

#include "quill/core/settings_page.h"

class QWidget;

namespace quill {

class AppState;
struct SettingsServices;

struct SettingsPageEntry {
  using Make = QWidget* (*)(AppState& state, const SettingsServices& services);
  SettingsPage page;
  bool scrolls;
  Make make;
};

const SettingsPageEntry& settingsPageEntry(SettingsPage page);

}  // namespace quill
