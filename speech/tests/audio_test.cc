#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <optional>
#include <span>
#include <thread>

#include "hearken/audio_converter.h"
#include "hearken/audio_sample_source.h"
#include "memory_log.h"
#include "platform/native/gst_audio_recorders.h"
#include "testing/temp_dir.h"
#include "testing/tone_analysis.h"
#include "testing/wait_until.h"

namespace hearken {
namespace {

std::vector<float> sine(double rate, double seconds, double frequency, int channels = 1) {
  const auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      out[i * channels + c] = 0.5f * static_cast<float>(std::sin(2 * M_PI * frequency * i / rate));
    }
  }
  return out;
}

void writeWav(const std::filesystem::path& path, const std::vector<float>& interleaved, int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(file);
}

std::uint32_t u32(const std::string& s, int at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

TEST(AudioConverterTest, ResamplesBuffersAndArrays) {
  auto log = std::make_shared<test::MemoryLog>();
  AudioConverter converter(log, 16000, true);
  const std::vector<float> samples = {0.1f, 0.2f};
  EXPECT_EQ(converter.resample(samples, 16000), samples);
  EXPECT_TRUE(converter.resample({}, 48000).empty());
  EXPECT_TRUE(log->lines().empty());

  AudioPCMBuffer stereo{48000, 2, true, sine(48000, 1.0, 440, 2)};
  const auto out = converter.resampleBuffer(stereo);
  EXPECT_NEAR(static_cast<double>(out.size()), 16000, 2);
  ASSERT_EQ(log->lines().size(), 1u);
  EXPECT_TRUE(log->messages()[0].starts_with("Audio conversion: 48000 samples \u2192 ")) << log->messages()[0];
  EXPECT_NE(log->messages()[0].find("ratio: 0.333"), std::string::npos) << log->messages()[0];
  // The tone survives: same peak, and its phase at 0.5 s.
  float peak = 0;
  for (float s : out) peak = std::max(peak, std::fabs(s));
  EXPECT_NEAR(peak, 0.5f, 0.01f);
  EXPECT_NEAR(out[8000], 0.5f * std::sin(2 * M_PI * 440 * 0.5), 0.02);

  AudioPCMBuffer mono16k{16000, 1, false, {0.25f, -0.25f}};
  EXPECT_EQ(converter.resampleBuffer(mono16k), mono16k.samples);
}

TEST(AudioConverterTest, ManyChannelsAverageAndInterpolate) {
  auto log = std::make_shared<test::MemoryLog>();
  AudioConverter quiet(log, 16000, false);
  AudioPCMBuffer six{16000, 6, false, {}};
  const int frames = 12;
  six.samples.resize(6 * frames);
  for (int c = 0; c < 6; ++c) {
    for (int i = 0; i < frames; ++i) six.samples[c * frames + i] = static_cast<float>(c + i);
  }
  const auto same = quiet.convertBuffer(six, 16000);
  ASSERT_EQ(same.size(), 12u);
  EXPECT_FLOAT_EQ(same[4], 4 + 2.5f);
  six.sampleRate = 48000;
  const auto third = quiet.convertBuffer(six, 16000);
  ASSERT_EQ(third.size(), 4u);
  EXPECT_FLOAT_EQ(third[1], 3 + 2.5f);
  six.sampleRate = 44100;
  const auto blended = quiet.convertBuffer(six, 16000);
  EXPECT_NEAR(blended[1], 2.75625 + 2.5, 1e-4);  // between frames 2 and 3
  EXPECT_TRUE(log->lines().empty());

  AudioConverter loud(log, 16000, true);
  six.sampleRate = 48000;
  loud.convertBuffer(six, 16000);
  EXPECT_TRUE(log->contains("Manual resampling: 6 channels \u2192 mono, 48000.0Hz \u2192 16000.0Hz"));
}

TEST(AudioConverterTest, ReadsFilesWhole) {
  qmtest::TempDir dir;
  auto log = std::make_shared<test::MemoryLog>();
  AudioConverter converter(log);
  writeWav(dir / "tone.wav", sine(44100, 1.0, 300, 2), 44100, 2);
  EXPECT_NEAR(static_cast<double>(converter.resampleAudioFile(dir / "tone.wav").size()), 16000, 2);
  writeWav(dir / "empty.wav", {}, 16000, 1);
  EXPECT_TRUE(converter.resampleAudioFile(dir / "empty.wav").empty());
  dir.write("text.wav", "this is not audio");
  EXPECT_THROW(converter.resampleAudioFile(dir / "text.wav"), AudioFileError);
}

TEST(AudioConverterTest, ErrorTextsAndWav) {
  EXPECT_EQ(std::string(AudioConverterError::conversionFailed().what()), "Audio conversion failed: Unknown error");
  EXPECT_EQ(std::string(AudioConverterError::sampleBufferCopyFailed(-12).what()),
            "Failed to copy samples from CMSampleBuffer (status: -12)");
  EXPECT_EQ(std::string(AudioConverterError(AudioConverterError::Kind::sampleBufferFormatMissing).what()),
            "Sample buffer is missing a valid audio format description.");

  const std::string empty = AudioWAV::data({}, 16000, false);
  ASSERT_EQ(empty.size(), 44u);
  auto i16 = [](const std::string& s, int at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
  };
  EXPECT_EQ(empty.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(empty, 4), 36u);
  EXPECT_EQ(u32(empty, 24), 16000u);
  EXPECT_EQ(u32(empty, 28), 32000u);
  EXPECT_EQ(u32(empty, 40), 0u);
  const std::string clipped = AudioWAV::data({1.5f, -2.0f, NAN}, 16000, false);
  EXPECT_EQ(i16(clipped, 44), 32767);
  EXPECT_EQ(i16(clipped, 46), -32767);
  EXPECT_EQ(i16(clipped, 48), 32767);
  const std::string normalized = AudioWAV::data({0.5f, -0.25f}, 16000, true);
  EXPECT_EQ(i16(normalized, 44), 32767);
  EXPECT_EQ(i16(normalized, 46), -16383);
}

// Every size and rate field of the header is 32 bits wide: a count or a rate
// that a field cannot hold is refused instead of written wrapped.
TEST(AudioConverterTest, WavHeaderFieldsAndTheirLimits) {
  using Kind = AudioConverterError::Kind;
  struct Fields {
    std::uint32_t riffSize, sampleRate, byteRate, dataSize;
  };
  struct Case {
    const char* what;
    std::size_t count;
    double rate;
    std::optional<Fields> fields;  // none: refused with `error`
    Kind error;
  } cases[] = {
      {"no samples", 0, 16000, Fields{36, 16000, 32000, 0}, {}},
      {"the largest count", 2147483629, 16000, Fields{4294967294u, 16000, 32000, 4294967258u}, {}},
      {"a RIFF size one past its field", 2147483630, 16000, std::nullopt, Kind::failedToCreateBuffer},
      {"a data size of 4 GiB", 2147483648u, 16000, std::nullopt, Kind::failedToCreateBuffer},
      {"a fractional rate, truncated", 3, 44100.9, Fields{42, 44100, 88201, 6}, {}},
      {"the largest byte rate", 1, 2147483647.5, Fields{38, 2147483647u, 4294967295u, 2}, {}},
      {"a byte rate of 2^32", 1, 2147483648.0, std::nullopt, Kind::failedToCreateSourceFormat},
      {"a rate of 2^32", 1, 4294967296.0, std::nullopt, Kind::failedToCreateSourceFormat},
      {"a negative rate", 1, -16000, std::nullopt, Kind::failedToCreateSourceFormat},
      {"a rate that is not a number", 1, NAN, std::nullopt, Kind::failedToCreateSourceFormat},
      {"an infinite rate", 1, INFINITY, std::nullopt, Kind::failedToCreateSourceFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fields) {
      try {
        AudioWAV::header(c.count, c.rate);
        ADD_FAILURE() << "accepted";
      } catch (const AudioConverterError& error) {
        EXPECT_EQ(error.kind(), c.error);
      }
      continue;
    }
    const std::string header = AudioWAV::header(c.count, c.rate);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(u32(header, 4), c.fields->riffSize);
    EXPECT_EQ(u32(header, 24), c.fields->sampleRate);
    EXPECT_EQ(u32(header, 28), c.fields->byteRate);
    EXPECT_EQ(u32(header, 40), c.fields->dataSize);
  }
  // The samples themselves go through the same check.
  EXPECT_THROW(AudioWAV::data({0.5f}, NAN, false), AudioConverterError);
}

TEST(AudioSampleSourceTest, CopyRules) {
  std::vector<float> samples(100);
  for (int i = 0; i < 100; ++i) samples[i] = static_cast<float>(i);
  ArrayAudioSampleSource source(samples);
  struct Case {
    std::int64_t offset;
    std::int64_t count;
    std::vector<float> expected;
  } cases[] = {
      {-5, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {95, 10, {95, 96, 97, 98, 99, -1, -1, -1, -1, -1}},
      {100, 10, std::vector<float>(10, -1)},
      {0, 0, std::vector<float>(10, -1)},
  };
  for (const auto& c : cases) {
    std::vector<float> destination(10, -1);
    source.copySamples(destination.data(), c.offset, c.count);
    EXPECT_EQ(destination, c.expected) << c.offset << " " << c.count;
  }
}

TEST(AudioSampleSourceTest, DiskBackedSourceFromFile) {
  qmtest::TempDir dir;
  std::filesystem::create_directories(dir / "runtime");
  auto log = std::make_shared<test::MemoryLog>();
  AudioSourceFactory factory(log, dir / "runtime");
  writeWav(dir / "long.wav", sine(44100, 3.0, 200, 2), 44100, 2);
  auto [source, seconds] = factory.makeDiskBackedSource(dir / "long.wav", 16000);
  EXPECT_GE(seconds, 0.0);
  EXPECT_NEAR(static_cast<double>(source.sampleCount()), 48000, 4);
  EXPECT_TRUE(log->contains("Streaming conversion 44100.0Hz\u00d72ch \u2192 16000.0Hz\u00d71ch"));
  EXPECT_TRUE(log->contains("Streaming audio total samples="));
  const auto name = source.fileURL().filename().string();
  EXPECT_TRUE(name.starts_with("hearken-streaming-") && name.ends_with(".raw")) << name;
  EXPECT_EQ(source.fileURL().parent_path(), dir / "runtime");
  struct stat st{};
  ASSERT_EQ(::stat(source.fileURL().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<float> middle(4);
  source.copySamples(middle.data(), 24000, 4);
  EXPECT_NEAR(middle[0], 0.5 * std::sin(2 * M_PI * 200 * 1.5), 0.02);
  source.cleanup();
  EXPECT_FALSE(std::filesystem::exists(source.fileURL()));
  source.cleanup();

  dir.write("text.wav", "not audio at all");
  testing::internal::CaptureStderr();
  try {
    factory.makeDiskBackedSource(dir / "text.wav", 16000);
    FAIL();
  } catch (const AudioSourceError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Processing failed: Streaming audio source creation failed: "));
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "runtime"));
}

// The product's own recordings (AAC in MP4, made by the recorder's
// pipeline from its test tone) are read like any other audio file, by both
// entry points.
TEST(AudioFilesTest, RecordingsOfTheRecordersOwnPipelineAreRead) {
  qmtest::TempDir dir;
  std::filesystem::create_directories(dir / "runtime");
  const auto recording = dir / "sayline-last-recording.m4a";
  platform::native::GstAudioRecorders recorders(
      platform::native::AudioSource{platform::native::AudioSource::Kind::testTone, {}});
  auto recorder = recorders.makeRecorder(recording, platform::AudioRecordingFormat{});
  ASSERT_TRUE(recorder.ok()) << recorder.error().message;
  ASSERT_TRUE((*recorder)->record().ok());
  // A little over half a second of tone has gone through the encoder.
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return (*recorder)->averagePower() > -30.0f; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE((*recorder)->stop().ok());

  auto log = std::make_shared<test::MemoryLog>();
  const auto samples = AudioConverter(log).resampleAudioFile(recording);
  ASSERT_GE(samples.size(), 16000u / 2) << "at least the half second recorded";
  const std::span<const float> middle(samples.data() + samples.size() / 4, samples.size() / 2);
  const auto frequency = qmtest::toneFrequency(middle, 16000);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_NEAR(*frequency, 440.0, 5.0);

  AudioSourceFactory factory(log, dir / "runtime");
  auto [source, seconds] = factory.makeDiskBackedSource(recording, 16000);
  EXPECT_EQ(static_cast<std::size_t>(source.sampleCount()), samples.size());
  source.cleanup();
}

}  // namespace
}  // namespace hearken
