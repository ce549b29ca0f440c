#pragma once
// The recognizer's configuration: TdtConfig (the limits of the
// token-and-duration decoder) and ASRConfig (sample rate, decoder settings,
// long-audio switches). Plain immutable values; thread-safe to share.

#include <cstdint>
#include <vector>

namespace hearken {

struct TdtConfig {
  bool includeTokenDuration = true;  // carried, not read: the decoder always uses the predicted duration
  int maxSymbolsPerStep = 10;        // tokens on one encoder frame; also the last-window flush budget
  std::vector<int> durationBins{0, 1, 2, 3, 4};  // frame advance per duration index of the joint network
  int blankId = 8192;
  int boundarySearchFrames = 20;  // bound of AsrManager::removeDuplicateTokenSequence
  int maxTokensPerChunk = 150;    // tokens the main loop of one decode call may emit
  int consecutiveBlankLimit = 5;  // the last-window flush stops after this many blanks in a row

  // The shared default, built once.
  static const TdtConfig& defaultConfig();
  bool operator==(const TdtConfig&) const = default;
};

struct ASRConfig {
  std::int64_t sampleRate = 16000;
  TdtConfig tdtConfig = TdtConfig::defaultConfig();
  std::int64_t encoderHiddenSize = 1024;  // replaced per model version by the recognizer
  std::int64_t parallelChunkConcurrency = 4;
  bool streamingEnabled = true;          // files above streamingThreshold go disk-backed
  std::int64_t streamingThreshold = 480000;
  bool melChunkContext = true;           // long audio: chunks with one frame of left context
  bool dualDecodeArbitration = false;    // long v3 audio without mel context: the sequential probing loop

  ASRConfig() = default;
  // The eight values in order; a concurrency below 2 becomes 1.
  ASRConfig(std::int64_t sampleRate, TdtConfig tdtConfig, std::int64_t encoderHiddenSize,
            std::int64_t parallelChunkConcurrency, bool streamingEnabled, std::int64_t streamingThreshold,
            bool melChunkContext, bool dualDecodeArbitration);

  // The shared default, built once: the configuration of the local dictation mode.
  static const ASRConfig& defaultConfig();
  bool operator==(const ASRConfig&) const = default;
};

}  // namespace hearken
