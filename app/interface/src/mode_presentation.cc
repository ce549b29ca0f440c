#include "quill/interface/mode_presentation.h"

namespace quill {

ModePresentation presentationOf(SayMode mode) {
  switch (mode) {
    case SayMode::dictation:
      return {QStringLiteral("Dictation"), Symbol::microphone};
    case SayMode::note:
      return {QStringLiteral("Note"), Symbol::note};
    case SayMode::message:
      return {QStringLiteral("Message"), Symbol::envelope};
    case SayMode::article:
      return {QStringLiteral("Article"), Symbol::document};
    case SayMode::ultra:
      return {QStringLiteral("Ultra"), Symbol::bolt};
  }
  return {QString(), Symbol::microphone};
}

}  // namespace quill
