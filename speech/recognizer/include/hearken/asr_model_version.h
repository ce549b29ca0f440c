#pragma once
// AsrModelVersion: the four model sets the recognizer runs, with the
// repository, local folder and file of each role, and the decoder settings
// that differ between them. Pure values; thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hearken/repo.h"

namespace hearken {

enum class AsrModelVersion { v2, v3, tdtCtc110m, tdtJa };

struct AsrModelVersionInfo {
  static std::string_view name(AsrModelVersion version);  // "v2", "v3", "tdtCtc110m", "tdtJa"
  static Repo repo(AsrModelVersion version);
  // The version's model folder name, e.g. "parakeet-tdt-0.6b-v3".
  static std::string localFolder(AsrModelVersion version);
  static int blankId(AsrModelVersion version);
  static int encoderHiddenSize(AsrModelVersion version);
  static int decoderLayers(AsrModelVersion version);
  static bool hasFusedEncoder(AsrModelVersion version);

  static std::string preprocessorFile(AsrModelVersion version);
  // None for the fused tdtCtc110m set; for v3 the file of the precision.
  static std::optional<std::string> encoderFile(AsrModelVersion version, ParakeetEncoderPrecision precision);
  static std::string decoderFile(AsrModelVersion version);
  static std::string jointFile(AsrModelVersion version);
  static std::string vocabularyFile(AsrModelVersion version);

  // The version a model folder holds, judged by the folder's own name (its
  // last path component, lower-cased): the first of "parakeet-tdt-ctc-110m",
  // "parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3" and "parakeet-ja" that it
  // contains; v3 when it contains none. The folders above it do not count.
  static AsrModelVersion recognize(const std::filesystem::path& folder);
};

}  // namespace hearken
