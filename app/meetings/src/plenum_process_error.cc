#include "quill/meetings/plenum_process_error.h"

namespace quill {

std::string PlenumProcessError::description() const {
  switch (kind) {
    case Kind::executableMissing:
      return "Plenum SDK executable not found at " + text;
    case Kind::spawnFailed:
      return "Failed to launch the Plenum SDK process (posix_spawn " + std::to_string(code) + ")";
    case Kind::commandFailed:
      return text;
    case Kind::decodeFailed:
      return "Could not decode Plenum SDK output: " + text;
    case Kind::notRunning:
      return "The Plenum SDK process is not running";
  }
  return text;
}

}  // namespace quill
