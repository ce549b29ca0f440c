#pragma once
// How each transcription mode is shown: its title and its symbol's name
// (symbol_image.h).

#include <QString>
#include <string_view>

#include "quill/core/say_mode.h"

namespace quill {

struct ModePresentation {
  QString title;
  std::string_view symbol;
};

ModePresentation presentationOf(SayMode mode);

}  // namespace quill
