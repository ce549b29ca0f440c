#pragma once
// Repo: every model repository the engine can fetch from the model hub and
// keep in its local model cache. Pure values; thread-safe.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace hearken {

enum class Repo {
  vad,
  parakeetV3,
  parakeetV2,
  parakeetCtc110m,
  parakeetCtc06b,
  senseVoiceSmall,
  paraformerLargeZh,
  parakeetJa,
  parakeetEou160,
  parakeetEou320,
  parakeetEou1280,
  nemotronStreaming2240,
  nemotronStreaming1120,
  nemotronStreaming560,
  parakeetUnified,
  nemotronMultilingual,
  diarizer,
  kokoro,
  kokoroAne,
  kokoroAneZh,
  kokoroAneJa,
  sortformer,
  lseendAmi,
  lseendCallHome,
  lseendDihard2,
  lseendDihard3,
  pocketTts,
  multilingualG2p,
  parakeetTdtCtc110m,
  cohereTranscribeCoreml,
  styletts2,
  supertonic3,
};

struct RepoInfo {
  // The 32 repositories in declaration order.
  static const std::array<Repo, 32>& allCases();
  // Bare name on the hub; sub-folder models carry a "/"-separated tail.
  static std::string name(Repo repo);
  // "Hearkenworks/" + name.
  static std::string rawValue(Repo repo);
  // Exact (case-sensitive) match of a raw value.
  static std::optional<Repo> fromRawValue(std::string_view raw);
  // Repository id on the hub ("owner/repository"), never with a sub-folder.
  static std::string remotePath(Repo repo);
  // Folder inside the repository that holds the model, if any.
  static std::optional<std::string> subPath(Repo repo);
  // Folder of the model under the local models directory ("/" nests).
  static std::string folderName(Repo repo);
};

enum class ParakeetEncoderPrecision { int8, int4 };

struct ParakeetEncoderPrecisionInfo {
  static const std::array<ParakeetEncoderPrecision, 2>& allCases();
  static std::string_view rawValue(ParakeetEncoderPrecision precision);
  static std::optional<ParakeetEncoderPrecision> fromRawValue(std::string_view raw);
  // "Encoder.mlmodelc" for int8, "EncoderInt4.mlmodelc" for int4.
  static std::string_view encoderFileName(ParakeetEncoderPrecision precision);
};

}  // namespace hearken
