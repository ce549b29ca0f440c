#pragma once
// AsrManager: the on-device speech recognizer. It holds one installed model
// set and turns 16 kHz mono samples (or an audio buffer or file) into an
// ASRResult with text, confidence and token timings. Up to 240000 samples
// (15 s) run as one window; longer audio is cut into overlapping chunks that
// are decoded in parallel on a pool of recognizers sharing the models, then
// merged (ChunkProcessor).
//
// Threads. Every operation may be called from any thread. Transcriptions
// block the calling thread (call them from a background queue, never the
// main thread) and run one at a time per recognizer: a second call waits
// for the first. Installing, releasing and reading state never wait for a
// transcription: each window pass holds its own reference to the model set,
// so cleanup() during a transcription never frees models under it (the
// transcription then either finishes or fails with notInitialized).
// Chunks of long audio run on the chunk executor (a dedicated pool of 4
// threads unless one is given), which never waits on the caller.
//
// Ownership. Create with AsrManager::create(); the recognizer is shared.
// The caller owns each transcription's TdtDecoderState and must not use it
// elsewhere while the transcription runs.
//
// Errors (thrown): ASRError (notInitialized, invalidAudioData,
// processingFailed), DecoderStateError, ModelRuntimeError, CancellationError,
// and the audio layer's AudioConverterError, AudioFileError and
// AudioSourceError, all unchanged.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/executor.h"
#include "hearken/app_logger.h"
#include "hearken/asr_config.h"
#include "hearken/asr_models.h"
#include "hearken/asr_result.h"
#include "hearken/audio_converter.h"
#include "hearken/audio_sample_source.h"
#include "hearken/cancellation.h"
#include "hearken/environment.h"
#include "hearken/language.h"
#include "hearken/ml_array_cache.h"
#include "hearken/progress_emitter.h"
#include "hearken/tdt_decoder.h"

namespace hearken {

// What a recognizer works with; every member has a default.
struct AsrManagerServices {
  std::shared_ptr<platform::SystemLog> log;
  // Pool of model input arrays; the process-wide one when null.
  std::shared_ptr<MLArrayCache> arrayCache;
  // Runs the chunk tasks of long audio; the recognizers' shared pool when null.
  std::shared_ptr<base::Executor> chunkExecutor;
  // Runs cache warming and emptying; the shared thread pool when null.
  std::shared_ptr<base::Executor> background;
  // Where disk-backed transcription puts its temporary sample file; the
  // private runtime directory of "hearken" when empty.
  std::filesystem::path temporaryDirectory;
  Environment environment = processEnvironment();  // TDT_EMISSION_DELAY_FRAMES
  const base::Clock* clock = &base::Clock::system();
};

class AsrManager : public std::enable_shared_from_this<AsrManager> {
 public:
  using Services = AsrManagerServices;

  // One window pass (the arguments of runWindow).
  struct WindowRequest {
    std::vector<float> samples;             // the window, zero-filled to its model length
    std::optional<std::int64_t> actualLength;  // valid samples; all when absent
    std::optional<std::int64_t> frames;        // frames to decode; ⌈actualLength ÷ 1280⌉ when absent
    TdtDecoderState* decoderState = nullptr;   // updated in place
    int contextFrameAdjustment = 0;
    bool isLastWindow = true;
    int globalFrameOffset = 0;
    std::optional<Language> language;
    std::optional<int> minimumEmissionFrame;  // v3 only
    std::optional<int> startFrame;            // v3 only
  };
  struct WindowResult {
    TdtHypothesis hypothesis;
    std::int64_t encoderLength = 0;
  };

  // Never fails. Opens a progress session (the stream exists at once) and
  // warms the array cache in the background.
  static std::shared_ptr<AsrManager> create(ASRConfig config = ASRConfig::defaultConfig(),
                                            std::optional<AsrModels> models = std::nullopt, Services services = {});
  // A recognizer sharing this one's configuration, services and installed
  // set, without a progress session of its own (the chunk workers); null
  // when no set is installed.
  std::shared_ptr<AsrManager> makeWorker() const;

  // Installs a loaded set (replacing the earlier one).
  void loadModels(AsrModels models);
  bool isAvailable() const;
  // Layers of the decoder state to create: 1 for tdtCtc110m, else 2.
  int decoderLayerCount() const;
  const ASRConfig& config() const { return config_; }
  // The installed set, if any (a snapshot; the models stay alive with it).
  std::shared_ptr<const AsrModels> asrModels() const;
  // The vocabulary of the last installed set (kept after cleanup()).
  std::shared_ptr<const Vocabulary> vocabulary() const;
  const AppLogger& logger() const { return logger_; }
  base::Executor& chunkExecutor() const { return *chunkExecutor_; }
  const base::Clock& clock() const { return *services_.clock; }

  // The progress of long transcriptions (fractions 0 ... 1); opens a session
  // when none is open.
  std::shared_ptr<ProgressStream> transcriptionProgressStream();
  // Empties the array cache in the background.
  void reset();
  // Releases the installed set and empties the array cache; the vocabulary stays.
  void cleanup();

  ASRResult transcribe(std::vector<float> samples, TdtDecoderState& decoderState,
                       std::optional<Language> language = std::nullopt, const CancellationToken& token = {});
  ASRResult transcribe(const AudioPCMBuffer& buffer, TdtDecoderState& decoderState,
                       std::optional<Language> language = std::nullopt, const CancellationToken& token = {});
  // Files in any format the converter reads. With streamingEnabled, a file
  // whose length at the target rate exceeds streamingThreshold, or whose
  // format tells no length before decoding, goes disk-backed.
  ASRResult transcribe(const std::filesystem::path& file, TdtDecoderState& decoderState,
                       std::optional<Language> language = std::nullopt, const CancellationToken& token = {});
  // Every length through the chunk processor, reading a temporary sample file.
  ASRResult transcribeDiskBacked(const std::filesystem::path& file, TdtDecoderState& decoderState,
                                 std::optional<Language> language = std::nullopt, const CancellationToken& token = {});

  // One window through the front end and the decoder. Thread-safe; passes
  // on one recognizer may overlap as long as their decoder states differ.
  WindowResult runWindow(WindowRequest request, const CancellationToken& token = {}) const;

  // Pads to a multiple of 1280 when that stays within 187 frames.
  static std::pair<std::vector<float>, std::int64_t> padToFrameMultiple(std::vector<float> samples, bool enabled);

  // Text, timings and confidence of decoded tokens (token_timings.cc).
  std::string convertTokensToText(const std::vector<int>& tokenIds) const;
  std::vector<TokenTiming> makeTokenTimings(const std::vector<int>& tokenIds, const std::vector<int>& frames,
                                            const std::vector<float>& confidences,
                                            const std::vector<int>& durations) const;
  float computeConfidence(std::size_t tokenCount, bool textIsEmpty, const std::vector<float>& confidences) const;
  // Drops from `current` what repeats the end of `previous` (offered to
  // callers that decode overlapping windows one after another).
  std::pair<std::vector<int>, int> removeDuplicateTokenSequence(const std::vector<int>& previous,
                                                                const std::vector<int>& current,
                                                                int maxOverlap) const;

  ~AsrManager();

 private:
  struct PrivateTag {};

 public:
  AsrManager(PrivateTag, ASRConfig config, Services services, bool primary);

 private:
  ASRResult recognize(std::vector<float> samples, TdtDecoderState& decoderState, std::optional<Language> language,
                      const CancellationToken& token);
  ASRResult recognizeLong(std::shared_ptr<const AudioSampleSource> source, std::int64_t totalSamples,
                          std::optional<Language> language, const CancellationToken& token, base::MonotonicTime start);
  // Opens a progress session around long audio, finishes or fails it.
  template <class Work>
  ASRResult withProgressSession(bool isLong, Work&& work);
  void install(AsrModels models);
  void emptyArrayCacheLater() const;
  std::filesystem::path temporaryDirectory() const;

  AppLogger logger_;
  const ASRConfig config_;
  const Services services_;
  std::shared_ptr<MLArrayCache> arrayCache_;
  std::shared_ptr<base::Executor> chunkExecutor_;
  std::shared_ptr<base::Executor> background_;
  AudioConverter audioConverter_;
  ProgressEmitter progressEmitter_;

  mutable std::mutex stateMutex_;  // guards models_ and vocabulary_
  std::shared_ptr<const AsrModels> models_;
  std::shared_ptr<const Vocabulary> vocabulary_ = std::make_shared<const Vocabulary>();

  std::mutex transcriptionMutex_;  // one transcription at a time
};

}  // namespace hearken
