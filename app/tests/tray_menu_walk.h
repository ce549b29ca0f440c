#pragma once
// The tray menu as a user walks it: a click on the icon (which fills the
// tray host's panel, trayer's window of class "panel"), then Down key by key,
// each press heard on the accessibility bus before the next, so that a busy
// machine cannot run the focus past the item wanted.

#include <string>
#include <thread>
#include <vector>

#include "desktop_accessibility.h"
#include "desktop_support.h"

namespace qmdesktop {

// Opens the menu and presses Down `downs` times; the items that took the
// focus on the way, in order. `a11y` records focused menu items already.
inline std::vector<std::string> walkTrayMenu(DesktopAccessibility& a11y, std::size_t downs) {
  std::string panel;
  const bool hosted = eventually([&] {
    auto panels = runTool("/usr/bin/xdotool", {"search", "--classname", "^panel$"}).standardOutput;
    panel = panels.substr(0, panels.find('\n'));
    return !panel.empty();
  });
  EXPECT_TRUE(hosted) << "no tray panel";
  if (!hosted) return {};
  const std::size_t before = a11y.focusedMenuItems().size();
  auto pressAndHear = [&](const char* key) {
    const std::size_t heard = a11y.focusedMenuItems().size();
    runTool("/usr/bin/xdotool", {"key", key});
    return eventually([&] { return a11y.focusedMenuItems().size() > heard; }, 30s);
  };
  for (int attempt = 0; attempt < 3 && a11y.focusedMenuItems().size() == before; ++attempt) {
    if (attempt > 0) runTool("/usr/bin/xdotool", {"key", "Escape"});
    runTool("/usr/bin/xdotool", {"mousemove", "--window", panel, "12", "12", "click", "1"});
    std::this_thread::sleep_for(200ms);  // let the menu map before the first key
    pressAndHear("Down");
  }
  for (std::size_t i = 1; i < downs; ++i) pressAndHear("Down");
  const auto& heard = a11y.focusedMenuItems();
  return std::vector<std::string>(heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end());
}

}  // namespace qmdesktop
