#pragma once
// SettingsPage: one page of the settings window. Its raw value is the page's
// title, shown in the sidebar and sent as the "Page" of "Settings Viewed".

#include <optional>
#include <string_view>
#include <vector>

namespace quill {

enum class SettingsPage { account, general, modes, meetings, permissions, shortcut, dictionary, history };

// Every case in declaration order (the settings window decides its own
// display order).
const std::vector<SettingsPage>& allSettingsPages();

// The title: "Account", "General", ...
std::string_view toString(SettingsPage page);

// Strict conversion: exactly the eight titles, with their capital letter.
std::optional<SettingsPage> settingsPageFromString(std::string_view text);

// The symbol name the sidebar shows for the page ("person.circle", "gear", ...).
std::string_view sidebarSymbol(SettingsPage page);

}  // namespace quill
