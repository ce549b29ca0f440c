#include "testing/screen_cast_dialog.h"

#include <linux/input-event-codes.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "base/child_process.h"
#include "testing/desktop_session.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/wait_until.h"

namespace qmtest {

using namespace std::chrono_literals;

bool shareFirstWindowInScreenCastDialog(const DesktopSession& session, const std::filesystem::path& pressButtonScript) {
  const std::map<std::string, std::string> environment(session.environment().begin(), session.environment().end());
  // The script lists the buttons it saw when it finds none of the name.
  const bool shown = waitUntil(kStepLimit, [&] {
    const auto result = base::ChildProcess::run({.program = "/usr/bin/python3",
                                                 .arguments = {pressButtonScript.string(), "NoSuchButton"},
                                                 .environment = environment,
                                                 .timeout = 30s});
    return result.ok() && result.value().standardError.find("Share") != std::string::npos;
  });
  if (!shown) return false;
  // The dialog takes the focus as it maps.
  std::this_thread::sleep_for(1s);
  RemoteDesktopKeyboard keys(session);
  for (unsigned code : {KEY_TAB, KEY_SPACE, KEY_TAB, KEY_TAB, KEY_TAB, KEY_SPACE}) {
    keys.press({code});
    // At a typist's pace: the dialog takes each key before the next.
    std::this_thread::sleep_for(500ms);
  }
  return true;
}

}  // namespace qmtest
