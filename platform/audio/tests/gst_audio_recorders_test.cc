// Recording with GStreamer from a test tone, checked with gst-discoverer.
#include "platform/native/gst_audio_recorders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "base/child_process.h"
#include "platform/native/pulse_sources.h"
#include "testing/media_discoverer.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

// GLib's own start-up (a library constructor) keeps a buffer that the leak
// checker of sanitizer builds would report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace platform::native {
namespace {

using namespace std::chrono_literals;

std::string discover(const std::filesystem::path& file) {
  auto result = qmtest::discoverMedia(file);
  EXPECT_TRUE(result.ok());
  return result.ok() ? result->standardOutput : "";
}

// Waits (bounded, in real time) until the pipeline has measured audio.
bool waitForLevel(const AudioFileRecorder& recorder) {
  auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
  while (recorder.averagePower() <= kSilenceDecibels) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(GstAudioRecorders, TestToneBecomesAPlayableAacFileAt16kHzMono) {
  qmtest::TempDir dir;
  auto path = dir.path() / "sayline-last-recording.m4a";
  dir.write("sayline-last-recording.m4a", "the previous recording");
  GstAudioRecorders recorders(AudioSource{AudioSource::Kind::testTone, {}});
  auto recorder = recorders.makeRecorder(path, AudioRecordingFormat{});
  ASSERT_TRUE(recorder.ok()) << recorder.error().message;
  EXPECT_EQ((*recorder)->averagePower(), kSilenceDecibels);
  ASSERT_TRUE((*recorder)->record().ok());
  EXPECT_TRUE((*recorder)->isRecording());
  ASSERT_TRUE(waitForLevel(**recorder));
  float level = (*recorder)->averagePower();
  EXPECT_GT(level, -20.0f) << "a tone at 0.3 of full scale is about -13 dBFS";
  EXPECT_LT(level, -5.0f);
  ASSERT_TRUE((*recorder)->stop().ok());
  EXPECT_FALSE((*recorder)->isRecording());
  EXPECT_EQ((*recorder)->averagePower(), kSilenceDecibels);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string report = discover(path);
  EXPECT_NE(report.find("MPEG-4 AAC"), std::string::npos) << report;
  EXPECT_NE(report.find("Sample rate: 16000"), std::string::npos) << report;
  EXPECT_NE(report.find("Channels: 1"), std::string::npos) << report;
  EXPECT_FALSE((*recorder)->record().ok()) << "a recorder records once";
}

TEST(GstAudioRecorders, CancelDeletesTheFileAndFailuresToStartAreReported) {
  qmtest::TempDir dir;
  GstAudioRecorders tone(AudioSource{AudioSource::Kind::silence, {}});
  auto cancelled = tone.makeRecorder(dir.path() / "a.m4a", AudioRecordingFormat{});
  ASSERT_TRUE((*cancelled)->record().ok());
  (*cancelled)->cancel();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.m4a"));

  auto nowhere = tone.makeRecorder(dir.path() / "missing" / "b.m4a", AudioRecordingFormat{});
  auto status = (*nowhere)->record();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "os.ENOENT");

  // No sound server: the microphone cannot start and says why.
  ::setenv("PULSE_SERVER", (dir.path() / "no-server").c_str(), 1);
  EXPECT_FALSE(PulseSources().hasMicrophone());
  GstAudioRecorders microphone;
  auto failing = microphone.makeRecorder(dir.path() / "c.m4a", AudioRecordingFormat{});
  ASSERT_TRUE(failing.ok()) << failing.error().message;
  status = (*failing)->record();
  ::unsetenv("PULSE_SERVER");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, "audio.start");
  EXPECT_FALSE((*failing)->isRecording());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c.m4a"));
}

TEST(GstAudioRecorders, SourceComesFromTheEnvironmentAndOddValuesAreRefused) {
  const std::pair<const char*, std::optional<AudioSource>> cases[] = {
      {"", AudioSource{}},
      {"microphone", AudioSource{}},
      {"test", AudioSource{AudioSource::Kind::testTone, {}}},
      {"silence", AudioSource{AudioSource::Kind::silence, {}}},
      {"file:/tmp/x.wav", AudioSource{AudioSource::Kind::file, "/tmp/x.wav"}},
      {"file:x.wav", std::nullopt},
      {"pulsesrc ! filesink location=/etc/passwd", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    ::setenv("QM_AUDIO_SOURCE", value, 1);
    EXPECT_EQ(sourceFromEnvironment(), expected) << value;
  }
  ::unsetenv("QM_AUDIO_SOURCE");
}

}  // namespace
}  // namespace platform::native
