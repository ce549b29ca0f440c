// Types a text into a window of its own through the X11 keyboard, reads it
// back there, gives back the keys the typing mapped and ends at once through
// _Exit, as the recorder ends: no destructor runs. Prints what the window
// read (code points, "U+0436 "); the exit status is 0 when that is the text.
//
//   xtest_type_then_exit <display> <text>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "platform/native/x11_keyboard.h"
#include "../x11_test_desktop.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <display> <text>\n", argv[0]);
    std::_Exit(2);
  }
  const std::string display = argv[1];
  const std::string text = argv[2];
  platform::native::x11test::TestWindow window(display, ::getpid());
  auto keyboard = platform::native::createX11Keyboard(display).keyboard;
  auto typed = platform::native::x11test::typeOn(*keyboard, ::getpid(), text);
  if (!typed.ok()) std::fprintf(stderr, "%s\n", typed.error().message.c_str());
  const std::u32string read = window.text(platform::native::x11test::codePoints(text).size());
  keyboard->releaseTypingKeys();
  const std::u32string expected = platform::native::x11test::codePoints(text);
  for (char32_t c : read) std::printf("U+%04X ", static_cast<unsigned>(c));
  std::fflush(stdout);
  std::_Exit(typed.ok() && *typed == text.size() && read == expected ? 0 : 1);
}
