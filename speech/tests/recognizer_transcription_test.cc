#include <gtest/gtest.h>
#include <sndfile.h>

#include <thread>

#include "hearken/asr_error.h"
#include "hearken/audio_converter.h"
#include "hearken/chunk_processor.h"
#include "hearken/download_error.h"
#include "recognizer_fixture.h"
#include "testing/audio_file_samples.h"

namespace hearken {
namespace {

using namespace test;  // the small vocabulary's words

class TranscriptionTest : public RecognizerFixture {
 protected:
  // A 16 kHz mono float WAV file.
  std::filesystem::path writeWav(const std::string& name, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const auto path = dir / name;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return path;
  }

  std::vector<std::string> streamingFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with("hearken-streaming-")) names.push_back(entry.path().string());
    }
    return names;
  }
};

TEST_F(TranscriptionTest, OneWindowGivesTheScriptedTranscriptWithTimings) {
  auto manager = recognizer();
  // 1 s: "hello" at frame 2, "world" at frame 5.
  const auto result = transcribe(*manager, audioWithWords(16000, {{2, kHello}, {5, kWorld}}));
  EXPECT_EQ(result.text, "hello world");
  EXPECT_EQ(result.duration, 1.0);  // the samples before padding, not the 15 s window
  EXPECT_FLOAT_EQ(result.confidence, 0.9f);
  ASSERT_TRUE(result.tokenTimings);
  ASSERT_EQ(result.tokenTimings->size(), 2u);
  EXPECT_EQ((*result.tokenTimings)[0], (TokenTiming{" hello", kHello, 0.08, 0.16, 0.9f}));
  EXPECT_EQ((*result.tokenTimings)[1].token, " world");
  EXPECT_DOUBLE_EQ((*result.tokenTimings)[1].startTime, 0.32);
  // The same audio as a buffer.
  TdtDecoderState state(2);
  AudioPCMBuffer buffer;
  buffer.samples = audioWithWords(16000, {{2, kHello}, {5, kWorld}});
  EXPECT_EQ(manager->transcribe(buffer, state).text, "hello world");
}

TEST_F(TranscriptionTest, ReadinessComesFirstThenTheMinimumLength) {
  auto empty = AsrManager::create(ASRConfig(), std::nullopt, recognizerServices());
  EXPECT_FALSE(empty->isAvailable());
  EXPECT_EQ(empty->decoderLayerCount(), 2);
  try {
    transcribe(*empty, std::vector<float>(100));
    ADD_FAILURE();
  } catch (const ASRError& e) {
    EXPECT_EQ(e.kind(), ASRError::Kind::notInitialized);
  }
  auto manager = recognizer();
  try {
    transcribe(*manager, std::vector<float>(4799));
    ADD_FAILURE();
  } catch (const ASRError& e) {
    EXPECT_STREQ(e.what(), "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
  }
  EXPECT_EQ(transcribe(*manager, audioWithWords(4800, {{1, kDog}})).text, "dog");
  // Released models: the vocabulary stays, transcriptions stop.
  manager->cleanup();
  EXPECT_FALSE(manager->isAvailable());
  EXPECT_EQ(manager->convertTokensToText({kDog}), "dog");
  EXPECT_THROW(transcribe(*manager, std::vector<float>(16000)), ASRError);
}

TEST_F(TranscriptionTest, EveryVersionTranscribes) {
  for (auto version : {AsrModelVersion::v2, AsrModelVersion::v3, AsrModelVersion::tdtCtc110m, AsrModelVersion::tdtJa}) {
    set.version = version;
    auto manager = recognizer();
    EXPECT_TRUE(manager->isAvailable()) << AsrModelVersionInfo::name(version);
    EXPECT_EQ(manager->decoderLayerCount(), version == AsrModelVersion::tdtCtc110m ? 1 : 2);
    EXPECT_EQ(transcribe(*manager, audioWithWords(32000, {{3, kQuick}, {9, kFox}})).text, "quick fox")
        << AsrModelVersionInfo::name(version);
  }
}

TEST_F(TranscriptionTest, LongAudioIsMergedAcrossChunkSeamsWithProgress) {
  auto manager = recognizer();
  const auto stream = manager->transcriptionProgressStream();  // opened at creation
  // 30 s in three chunks; "quick brown" and "over lazy" lie where two chunks overlap.
  const auto audio = audioWithWords(480000, {{100, kThe}, {170, kQuick}, {180, kBrown}, {200, kFox}, {300, kJumps},
                                             {330, kOver}, {340, kLazy}, {360, kDog}});
  const auto result = transcribe(*manager, audio);
  EXPECT_EQ(result.text, "the quick brown fox jumps over lazy dog");
  EXPECT_EQ(result.duration, 30.0);
  ASSERT_TRUE(result.tokenTimings);
  EXPECT_EQ(result.tokenTimings->size(), 8u);
  std::vector<double> progress;
  while (auto value = stream->next()) progress.push_back(*value);
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0], 0.0);
  EXPECT_DOUBLE_EQ(progress[1], 238080.0 / 480000);
  EXPECT_DOUBLE_EQ(progress[2], 444160.0 / 480000);
  EXPECT_EQ(progress[3], 1.0);
  EXPECT_TRUE(stream->finished());
  EXPECT_NE(manager->transcriptionProgressStream(), stream);  // a new session after the finished one
  EXPECT_TRUE(log->contains("ChunkProcessor using worker pool of size 4"));
}

TEST_F(TranscriptionTest, LanguageHintSwapsATokenOfAnotherScript) {
  constexpr int kHouse = 20;  // "дом"
  set.vocabulary[kHouse] = "\u2581\u0434\u043e\u043c";
  auto rule = says(kHouse);
  rule.topK = {{kHouse, 5.0f}, {kHello, 4.0f}, {kWorld, 1.0f}};
  set.rules.push_back(rule);
  set.topK = 3;
  auto manager = recognizer();
  const auto audio = audioWithWords(16000, {{2, kHouse}, {5, kWorld}});
  EXPECT_EQ(transcribe(*manager, audio).text, "\u0434\u043e\u043c world");
  EXPECT_EQ(transcribe(*manager, audio, Language::english).text, "hello world");
  EXPECT_EQ(transcribe(*manager, audio, Language::russian).text, "\u0434\u043e\u043c world");

  set.version = AsrModelVersion::v2;
  auto v2 = recognizer();
  EXPECT_EQ(transcribe(*v2, audio, Language::english).text, "\u0434\u043e\u043c world");
  EXPECT_TRUE(log->contains(
      "Ignoring `language` hint: script filtering requires the v3 joint decoder; loaded model is v2."));
}

TEST_F(TranscriptionTest, FilesInMemoryOrDiskBackedAndBadFiles) {
  const auto audio = audioWithWords(32000, {{4, kBrown}, {12, kDog}});
  const auto file = writeWav("two-seconds.wav", audio);
  auto manager = recognizer();
  TdtDecoderState state(2);
  EXPECT_EQ(manager->transcribe(file, state).text, "brown dog");
  EXPECT_TRUE(log->count("hearken-streaming-") == 0);

  ASRConfig streaming;
  streaming.streamingThreshold = 31999;  // the file holds one sample more: disk-backed
  auto diskBacked = recognizer(streaming);
  const auto result = diskBacked->transcribe(file, state);
  EXPECT_EQ(result.text, "brown dog");
  EXPECT_EQ(result.duration, 2.0);
  EXPECT_TRUE(streamingFiles().empty());  // the temporary sample file is gone

  // Unreadable files and headers without a sample rate fail as file errors.
  const auto text = dir.write("notes.wav", "not audio at all");
  std::string header("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24);
  header += std::string(4, '\0');  // sample rate 0
  header += std::string("\x00\x00\x00\x00\x02\x00\x10\x00" "data\x00\x00\x00\x00", 16);
  const auto rateless = dir.write("rateless.wav", header);
  for (const auto& bad : {text, rateless}) {
    EXPECT_THROW(manager->transcribe(bad, state), AudioFileError) << bad;
    EXPECT_THROW(diskBacked->transcribeDiskBacked(bad, state), AudioSourceError) << bad;
  }
  EXPECT_TRUE(streamingFiles().empty());
}

// The product records AAC in MP4, which libsndfile cannot read: its length
// comes from the container, and both roads decode it.
TEST_F(TranscriptionTest, RecordingsOfTheProductsFormatOnBothRoads) {
  // A lossy codec gives a frame's code back within a few units: each word
  // answers a band of codes. The encoder delays the audio by part of a
  // frame, so a word may reach into the next frame: each skips it.
  set.rules.clear();
  for (auto [token, code] : {std::pair{kBrown, 200}, std::pair{kDog, 400}}) {
    for (int near = code - 20; near <= code + 20; ++near) {
      auto rule = says(token);
      rule.frameCode = near;
      rule.durationBin = 2;
      set.rules.push_back(rule);
    }
  }
  const auto recording = dir / "sayline-last-recording.m4a";
  const auto encoded =
      qmtest::encodeAsRecording(writeWav("spoken.wav", audioWithCodes(32000, {{4, 200}, {12, 400}})), recording);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  const auto estimate = estimatedSampleCount(recording, 16000);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_NEAR(static_cast<double>(*estimate), 32000.0, 2048.0);  // the encoder's priming and padding

  TdtDecoderState state(2);
  auto inMemory = recognizer();  // streaming on, 30 s threshold
  EXPECT_EQ(inMemory->transcribe(recording, state).text, "brown dog");
  EXPECT_EQ(log->count("Streaming conversion"), 0u);

  ASRConfig streaming;
  streaming.streamingThreshold = 16000;
  auto diskBacked = recognizer(streaming);
  EXPECT_EQ(diskBacked->transcribe(recording, state).text, "brown dog");
  EXPECT_EQ(log->count("Streaming conversion"), 1u);
  EXPECT_TRUE(streamingFiles().empty());
}

TEST_F(TranscriptionTest, WindowPassChecksTheFrontEndAndDecodesWithTheVersionsBlank) {
  const auto audio = audioWithWords(16000, {{2, kHello}});
  // The encoder takes its length from the preprocessor's input.
  set.encoderLengthInput = "audio_length";
  ASRConfig otherBlank;
  otherBlank.tdtConfig.blankId = 1024;  // a v3 set decodes with 8192 whatever the configuration says
  EXPECT_EQ(transcribe(*recognizer(otherBlank), audio).text, "hello");

  auto failure = [&](const std::function<void(platform::sim::ScriptedModelSpec&)>& change, bool encoder) {
    auto spec = encoder ? set.encoderSpec() : set.preprocessorSpec();
    change(spec);
    set.write(folder());
    platform::sim::writeScriptedModel(folder() / (encoder ? "Encoder.mlmodelc" : "Preprocessor.mlmodelc"), spec);
    AsrModels::LoadOptions options;
    auto manager = AsrManager::create(ASRConfig(), AsrModels::load(modelHub(), folder(), options), recognizerServices());
    try {
      transcribe(*manager, audio);
    } catch (const ASRError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  auto output = [](platform::sim::ScriptedModelSpec& spec, const std::string& name) -> auto& {
    return *std::find_if(spec.outputs.begin(), spec.outputs.end(), [&](const auto& f) { return f.name == name; });
  };
  set.encoderLengthInput = "frame_count";
  EXPECT_EQ(failure([](auto&) {}, true),
            "ASR processing failed: Missing required encoder input: frame_count. Available inputs: mel, mel_length, "
            "fallback inputs: audio_length, audio_signal");
  set.encoderLengthInput = "mel_length";
  EXPECT_EQ(failure([&](auto& spec) { output(spec, "encoder").name = "frames"; }, true),
            "ASR processing failed: Invalid encoder output");
  EXPECT_EQ(failure([&](auto& spec) { output(spec, "encoder_length").shape = {}; }, true),
            "ASR processing failed: Invalid encoder output length");  // no element to read
}

TEST_F(TranscriptionTest, CancelledTranscriptionsStop) {
  auto manager = recognizer();
  CancellationToken token;
  token.cancel();
  for (std::int64_t samples : {16000, 480000}) {
    TdtDecoderState state(2);
    EXPECT_THROW(manager->transcribe(std::vector<float>(static_cast<std::size_t>(samples)), state, std::nullopt, token),
                 CancellationError);
  }
  EXPECT_EQ(transcribe(*manager, audioWithWords(16000, {{2, kHello}})).text, "hello");
}

// cleanup() while a long transcription runs: the running pass keeps its own
// reference to the models, so it finishes or fails cleanly, never faults.
TEST_F(TranscriptionTest, RaceCleanupDuringALongTranscription) {
  const auto audio = audioWithWords(480000, {{100, kThe}, {200, kFox}, {300, kDog}});
  for (int round = 0; round < 3; ++round) {
    auto manager = recognizer();
    auto stream = manager->transcriptionProgressStream();
    std::optional<std::string> outcome;
    std::thread worker([&] {
      try {
        outcome = transcribe(*manager, audio).text;
      } catch (const ASRError& e) {
        outcome = e.what();
      }
    });
    while (auto value = stream->next()) {
      if (*value > 0) break;  // the first chunk is on its way
    }
    manager->cleanup();
    worker.join();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome == "the fox dog" || *outcome == ASRError::notInitialized().what()) << *outcome;
    EXPECT_THROW(transcribe(*manager, audio), ASRError);
  }
}

}  // namespace
}  // namespace hearken
