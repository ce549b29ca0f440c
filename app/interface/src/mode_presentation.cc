#include "quill/interface/mode_presentation.h"

namespace quill {

ModePresentation presentationOf(SayMode mode) {
  switch (mode) {
    case SayMode::dictation:
      return {QStringLiteral("Dictation"), "mic"};
    case SayMode::note:
      return {QStringLiteral("Note"), "note.text"};
    case SayMode::message:
      return {QStringLiteral("Message"), "envelope"};
    case SayMode::article:
      return {QStringLiteral("Article"), "doc.richtext"};
    case SayMode::ultra:
      return {QStringLiteral("Ultra"), "bolt.shield"};
  }
  return {QString(), "mic"};
}

}  // namespace quill
