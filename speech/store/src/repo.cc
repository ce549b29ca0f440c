#include "hearken/repo.h"

namespace hearken {
namespace {

constexpr std::string_view kOwner = "Hearkenworks/";

struct Row {
  Repo repo;
  const char* name;
  const char* folder;     // nullptr: name without "-coreml"
  const char* remote;     // nullptr: owner + name
  const char* subPath;    // nullptr: the whole repository
};

const Row kRows[] = {
    {Repo::vad, "silero-vad-coreml", nullptr, nullptr, nullptr},
    {Repo::parakeetV3, "parakeet-tdt-0.6b-v3-coreml", nullptr, nullptr, nullptr},
    {Repo::parakeetV2, "parakeet-tdt-0.6b-v2-coreml", nullptr, nullptr, nullptr},
    {Repo::parakeetCtc110m, "parakeet-ctc-110m-coreml", "parakeet-ctc-110m-coreml",
     "Hearkenworks/parakeet-ctc-110m-coreml", nullptr},
    {Repo::parakeetCtc06b, "parakeet-ctc-0.6b-coreml", "parakeet-ctc-0.6b-coreml",
     "Hearkenworks/parakeet-ctc-0.6b-coreml", nullptr},
    {Repo::senseVoiceSmall, "sensevoice-small-coreml", nullptr, nullptr, nullptr},
    {Repo::paraformerLargeZh, "paraformer-large-zh-coreml", nullptr, nullptr, nullptr},
    {Repo::parakeetJa, "parakeet-0.6b-ja-coreml", "parakeet-ja", nullptr, nullptr},
    {Repo::parakeetEou160, "parakeet-realtime-eou-120m-coreml/160ms", "parakeet-eou-streaming/160ms",
     "Hearkenworks/parakeet-realtime-eou-120m-coreml", "160ms"},
    {Repo::parakeetEou320, "parakeet-realtime-eou-120m-coreml/320ms", "parakeet-eou-streaming/320ms",
     "Hearkenworks/parakeet-realtime-eou-120m-coreml", "320ms"},
    {Repo::parakeetEou1280, "parakeet-realtime-eou-120m-coreml/1280ms", "parakeet-eou-streaming/1280ms",
     "Hearkenworks/parakeet-realtime-eou-120m-coreml", "1280ms"},
    {Repo::nemotronStreaming2240, "nemotron-speech-streaming-en-0.6b-coreml/2240ms", "nemotron-streaming/2240ms",
     "Hearkenworks/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_2240ms"},
    {Repo::nemotronStreaming1120, "nemotron-speech-streaming-en-0.6b-coreml/1120ms", "nemotron-streaming/1120ms",
     "Hearkenworks/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_1120ms"},
    {Repo::nemotronStreaming560, "nemotron-speech-streaming-en-0.6b-coreml/560ms", "nemotron-streaming/560ms",
     "Hearkenworks/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms"},
    {Repo::parakeetUnified, "parakeet-unified-en-0.6b-coreml", nullptr, nullptr, nullptr},
    {Repo::nemotronMultilingual, "Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", "nemotron-multilingual",
     "Hearkenworks/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", nullptr},
    {Repo::diarizer, "speaker-diarization-coreml", nullptr, nullptr, nullptr},
    {Repo::kokoro, "kokoro-82m-coreml", "kokoro", nullptr, nullptr},
    {Repo::kokoroAne, "kokoro-82m-coreml/ANE", "kokoro-82m-coreml/ANE", "Hearkenworks/kokoro-82m-coreml", "ANE"},
    {Repo::kokoroAneZh, "kokoro-82m-coreml/ANE-zh", "kokoro-82m-coreml/ANE-zh", "Hearkenworks/kokoro-82m-coreml",
     "ANE-zh"},
    {Repo::kokoroAneJa, "kokoro-82m-coreml/ANE-ja", "kokoro-82m-coreml/ANE-ja", "Hearkenworks/kokoro-82m-coreml",
     "ANE-ja"},
    {Repo::sortformer, "diar-streaming-sortformer-coreml", "sortformer",
     "Hearkenworks/diar-streaming-sortformer-coreml", nullptr},
    {Repo::lseendAmi, "ls-eend-coreml/optimized/ami", "ls-eend/ami", "Hearkenworks/ls-eend-coreml", "optimized/ami"},
    {Repo::lseendCallHome, "ls-eend-coreml/optimized/ch", "ls-eend/ch", "Hearkenworks/ls-eend-coreml", "optimized/ch"},
    {Repo::lseendDihard2, "ls-eend-coreml/optimized/dih2", "ls-eend/dih2", "Hearkenworks/ls-eend-coreml",
     "optimized/dih2"},
    {Repo::lseendDihard3, "ls-eend-coreml/optimized/dih3", "ls-eend/dih3", "Hearkenworks/ls-eend-coreml",
     "optimized/dih3"},
    {Repo::pocketTts, "pocket-tts-coreml", nullptr, nullptr, nullptr},
    {Repo::multilingualG2p, "charsiu-g2p-byt5-coreml", nullptr, nullptr, nullptr},
    {Repo::parakeetTdtCtc110m, "parakeet-tdt-ctc-110m-coreml", "parakeet-tdt-ctc-110m",
     "Hearkenworks/parakeet-tdt-ctc-110m-coreml", nullptr},
    {Repo::cohereTranscribeCoreml, "cohere-transcribe-03-2026-coreml/q8", "cohere-transcribe/q8",
     "Hearkenworks/cohere-transcribe-03-2026-coreml", "q8"},
    {Repo::styletts2, "StyleTTS-2-coreml/iteration_3/compiled", "styletts2", "Hearkenworks/StyleTTS-2-coreml",
     "iteration_3/compiled"},
    {Repo::supertonic3, "supertonic-3-coreml", "supertonic-3", nullptr, nullptr},
};

const Row& row(Repo repo) { return kRows[static_cast<std::size_t>(repo)]; }

std::string removeAll(std::string text, std::string_view piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
  return text;
}

}  // namespace

const std::array<Repo, 32>& RepoInfo::allCases() {
  static const std::array<Repo, 32> cases = [] {
    std::array<Repo, 32> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = kRows[i].repo;
    return all;
  }();
  return cases;
}

std::string RepoInfo::name(Repo repo) { return row(repo).name; }

std::string RepoInfo::rawValue(Repo repo) { return std::string(kOwner) + row(repo).name; }

std::optional<Repo> RepoInfo::fromRawValue(std::string_view raw) {
  for (const auto& r : kRows) {
    if (raw == rawValue(r.repo)) return r.repo;
  }
  return std::nullopt;
}

std::string RepoInfo::remotePath(Repo repo) {
  const Row& r = row(repo);
  return r.remote ? std::string(r.remote) : rawValue(repo);
}

std::optional<std::string> RepoInfo::subPath(Repo repo) {
  const Row& r = row(repo);
  if (!r.subPath) return std::nullopt;
  return std::string(r.subPath);
}

std::string RepoInfo::folderName(Repo repo) {
  const Row& r = row(repo);
  return r.folder ? std::string(r.folder) : removeAll(r.name, "-coreml");
}

const std::array<ParakeetEncoderPrecision, 2>& ParakeetEncoderPrecisionInfo::allCases() {
  static const std::array<ParakeetEncoderPrecision, 2> cases = {ParakeetEncoderPrecision::int8,
                                                                ParakeetEncoderPrecision::int4};
  return cases;
}

std::string_view ParakeetEncoderPrecisionInfo::rawValue(ParakeetEncoderPrecision precision) {
  return precision == ParakeetEncoderPrecision::int4 ? "int4" : "int8";
}

std::optional<ParakeetEncoderPrecision> ParakeetEncoderPrecisionInfo::fromRawValue(std::string_view raw) {
  if (raw == "int8") return ParakeetEncoderPrecision::int8;
  if (raw == "int4") return ParakeetEncoderPrecision::int4;
  return std::nullopt;
}

std::string_view ParakeetEncoderPrecisionInfo::encoderFileName(ParakeetEncoderPrecision precision) {
  return precision == ParakeetEncoderPrecision::int4 ? "EncoderInt4.mlmodelc" : "Encoder.mlmodelc";
}

}  // namespace hearken
