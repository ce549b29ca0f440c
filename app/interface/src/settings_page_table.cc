#include "quill/interface/settings_page_table.h"

#include <array>

#include "quill/core/app_state.h"
#include "quill/interface/account_page.h"
#include "quill/interface/dictionary_page.h"
#include "quill/interface/general_page.h"
#include "quill/interface/history_page.h"
#include "quill/interface/meetings_page.h"
#include "quill/interface/modes_page.h"
#include "quill/interface/permissions_page.h"
#include "quill/interface/placeholder_page.h"
#include "quill/interface/settings_services.h"
#include "quill/interface/shortcut_page.h"
#include "quill/interface/updater.h"

namespace quill {

namespace {

template <SettingsPage page>
QWidget* placeholder(AppState&, const SettingsServices&) {
  return new PlaceholderPage(page);
}

QWidget* general(AppState& state, const SettingsServices& services) {
  static UnavailableUpdater unavailable;
  return new GeneralPage(state, services.updater ? *services.updater : static_cast<Updater&>(unavailable));
}

// One line per page.
const std::array<SettingsPageEntry, 8> kEntries{{
    {SettingsPage::account, true, [](AppState& s, const SettingsServices&) -> QWidget* { return new AccountPage(s); }},
    {SettingsPage::general, true, &general},
    {SettingsPage::modes, true,
     [](AppState& s, const SettingsServices& x) -> QWidget* { return new ModesPage(s, x); }},
    {SettingsPage::meetings, true,
     [](AppState& s, const SettingsServices& x) -> QWidget* { return new MeetingsPage(s, x.meetingRecorder); }},
    {SettingsPage::permissions, true,
     [](AppState& s, const SettingsServices& x) -> QWidget* { return new PermissionsPage(s, x); }},
    {SettingsPage::shortcut, true, [](AppState& s, const SettingsServices&) -> QWidget* { return new ShortcutPage(s); }},
    {SettingsPage::dictionary, true, [](AppState&, const SettingsServices&) -> QWidget* { return new DictionaryPage; }},
    {SettingsPage::history, false,
     [](AppState& s, const SettingsServices&) -> QWidget* {
       QPointer<AppState> state(&s);
       return new HistoryPage(s, [state](const std::string& postId, const base::Uuid& entryId) {
         if (state) state->loadSummary(postId, entryId);
       });
     }},
}};

}  // namespace

const SettingsPageEntry& settingsPageEntry(SettingsPage page) {
  for (const auto& entry : kEntries) {
    if (entry.page == page) return entry;
  }
  return kEntries[0];
}

}  // namespace quill
