#pragma once
// The user's answer to GNOME's screen-cast dialog (xdg-desktop-portal-gnome
// on a DesktopSession with gnome-shell and the accessibility bus), given at
// the keyboard as a user would: once the dialog shows its Share button,
// Tab to the list of windows, Space chooses the first, Tab past the list and
// Cancel to Share, Space. The keys go through the compositor's remote
// desktop (RemoteDesktopKeyboard). GTK 4.8's buttons take no action from
// the accessibility bus and Return does not answer the dialog, so keys are
// the way. `pressButtonScript` is testing/windows/press_button.py (it lists
// the buttons on the accessibility bus).
//
// Returns false when no dialog showed within the step bound.

#include <filesystem>

namespace qmtest {

class DesktopSession;

bool shareFirstWindowInScreenCastDialog(const DesktopSession& session, const std::filesystem::path& pressButtonScript);

}  // namespace qmtest
