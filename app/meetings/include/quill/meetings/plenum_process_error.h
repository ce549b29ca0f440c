#pragma once
// PlenumProcessError: what can go wrong on the connection to the recorder
// process. description() is the text the application shows. A regular value
// type, used as the error of base::Result across threads.

#include <string>

#include "base/result.h"

namespace quill {

struct PlenumProcessError {
  enum class Kind { executableMissing, spawnFailed, commandFailed, decodeFailed, notRunning };

  Kind kind = Kind::notRunning;
  // The path (executableMissing), the message (commandFailed) or the detail
  // (decodeFailed); empty otherwise.
  std::string text;
  // The error number (spawnFailed); 0 otherwise.
  int code = 0;

  static PlenumProcessError executableMissing(std::string path) {
    return {Kind::executableMissing, std::move(path), 0};
  }
  static PlenumProcessError spawnFailed(int code) { return {Kind::spawnFailed, {}, code}; }
  static PlenumProcessError commandFailed(std::string message) { return {Kind::commandFailed, std::move(message), 0}; }
  static PlenumProcessError decodeFailed(std::string detail) { return {Kind::decodeFailed, std::move(detail), 0}; }
  static PlenumProcessError notRunning() { return {Kind::notRunning, {}, 0}; }

  // "Plenum SDK executable not found at …", "Failed to launch the Plenum SDK
  // process (posix_spawn N)", the message itself, "Could not decode Plenum SDK
  // output: …", "The Plenum SDK process is not running".
  std::string description() const;

  bool operator==(const PlenumProcessError&) const = default;
};

template <class T>
using PlenumResult = base::Result<T, PlenumProcessError>;
using PlenumStatus = base::Result<void, PlenumProcessError>;

}  // namespace quill
