#pragma once
// How the settings window's own controls present themselves to assistive
// technologies: a sidebar row is a page tab (selected while its page is on
// screen), a mode row a radio button (checked while its mode is selected);
// both press through their default action. Installed once, before the first
// settings window is built. Main thread only.

namespace quill {

void installSettingsAccessibility();

}  // namespace quill
