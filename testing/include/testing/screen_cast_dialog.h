#pragma once
// The user's answer to GNOME's screen-cast dialog (xdg-desktop-portal-gnome
// on a DesktopSession with gnome-shell and the accessibility bus), given at
// the keyboard as a user would: once the dialog is in front, Tab to the list
// of windows (Space chooses the first when Tab did not), Tab on to Share
// once it can be pressed, Space. Each key follows the dialog's answer to the
// one before, as the accessibility bus tells where the focus is. The keys go
// through the compositor's remote desktop (RemoteDesktopKeyboard). GTK
// 4.8's buttons take no action from the accessibility bus and Return does
// not answer the dialog, so keys are the way. `focusedElementScript` is
// testing/windows/focused_element.py.
//
// Fails with the reason (no dialog, or the focus never reached the element
// that comes next), the dialog's focused element at that point included.

#include <gtest/gtest.h>

#include <filesystem>

namespace qmtest {

class DesktopSession;

::testing::AssertionResult shareFirstWindowInScreenCastDialog(const DesktopSession& session,
                                                              const std::filesystem::path& focusedElementScript);

}  // namespace qmtest
