#pragma once
// How each transcription mode is shown: its title and its symbol.

#include <QString>

#include "quill/core/say_mode.h"
#include "quill/interface/symbols.h"

namespace quill {

struct ModePresentation {
  QString title;
  Symbol symbol;
};

ModePresentation presentationOf(SayMode mode);

}  // namespace quill
