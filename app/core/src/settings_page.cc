#include "quill/core/settings_page.h"

#include <array>

namespace quill {

namespace {
struct PageInfo {
  SettingsPage page;
  std::string_view title;
  std::string_view symbol;
};

constexpr std::array<PageInfo, 8> kPages{{
    {SettingsPage::account, "Account", "person.circle"},
    {SettingsPage::general, "General", "gear"},
    {SettingsPage::modes, "Modes", "text.badge.star"},
    {SettingsPage::meetings, "Meetings", "person.2.wave.2"},
    {SettingsPage::permissions, "Permissions", "lock"},
    {SettingsPage::shortcut, "Shortcut", "keyboard"},
    {SettingsPage::dictionary, "Dictionary", "text.book.closed"},
    {SettingsPage::history, "History", "clock"},
}};

const PageInfo& info(SettingsPage page) {
  for (const auto& entry : kPages) {
    if (entry.page == page) return entry;
  }
  return kPages[0];
}
}  // namespace

const std::vector<SettingsPage>& allSettingsPages() {
  static const std::vector<SettingsPage> pages = [] {
    std::vector<SettingsPage> all;
    for (const auto& entry : kPages) all.push_back(entry.page);
    return all;
  }();
  return pages;
}

std::string_view toString(SettingsPage page) { return info(page).title; }

std::optional<SettingsPage> settingsPageFromString(std::string_view text) {
  for (const auto& entry : kPages) {
    if (entry.title == text) return entry.page;
  }
  return std::nullopt;
}

std::string_view sidebarSymbol(SettingsPage page) { return info(page).symbol; }

}  // namespace quill
