#pragma once
// UltraError: why a local transcription produced no text. The model set
// missing (or unusable on this machine) and an empty recording have their
// own cases; every failure of the speech engine keeps its own description.
// A regular value type.

#include <string>

namespace quill {

struct UltraError {
  enum class Kind { modelsUnavailable, nothingRecorded, engine };
  Kind kind = Kind::engine;
  std::string description;  // the user-facing text

  // "The Ultra speech model isn't ready yet."
  static UltraError modelsUnavailable();
  // "No audio was captured."
  static UltraError nothingRecorded();
  static UltraError engine(std::string description) { return {Kind::engine, std::move(description)}; }

  bool operator==(const UltraError&) const = default;
};

}  // namespace quill
