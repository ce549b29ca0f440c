#include "quill/ultra/ultra_error.h"

namespace quill {

UltraError UltraError::modelsUnavailable() {
  return {Kind::modelsUnavailable, "The Ultra speech model isn't ready yet."};
}

UltraError UltraError::nothingRecorded() { return {Kind::nothingRecorded, "No audio was captured."}; }

}  // namespace quill
