// The core-library bridge against the stand-in library.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/kestrel_bridge.h"
#include "testing/temp_dir.h"
#include "kestrel_test_support.h"
#include "recorder_test_support.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class KestrelBridgeTest : public ::testing::Test {
 protected:
  std::shared_ptr<KestrelBridge> makeBridge(std::optional<std::int32_t> pid = std::nullopt) {
    KestrelBridge::Options options;
    options.meetingId = "meeting-1";
    options.uploadToken = "upload-token-1";
    options.platform = "zoom";
    options.pid = pid;
    options.apiUrl = "https://api.example.test";
    options.logContext = context_;
    options.handlers.uploadProgress = [this](std::int64_t value) { record("progress " + std::to_string(value)); };
    options.handlers.done = [this] { record("done"); };
    options.handlers.error = [this](const json& error) { record("error " + error.dump()); };
    options.handlers.triggerEvent = [this](const std::string& type, const json& payload) {
      record("event " + type + " " + payload.dump());
    };
    options.sendChat = [this](const std::string& message, const std::string& platform, std::int32_t) {
      record("chat " + platform + " " + message);
      return true;
    };
    return KestrelBridge::create(std::move(options));
  }
  void record(const std::string& text) {
    std::lock_guard lock(mutex_);
    handled_.push_back(text);
  }
  std::vector<std::string> handled() {
    std::lock_guard lock(mutex_);
    return handled_;
  }

  test::SimLog log_;
  std::shared_ptr<LogContext> context_ = std::make_shared<LogContext>(log_.sim.platform.systemLog, nullptr);
  std::mutex mutex_;
  std::vector<std::string> handled_;
};

const std::vector<std::string> kLifecycle = {"kestrel_", "on_ready", "on_in_call", "bot."};

TEST_F(KestrelBridgeTest, CreatesLaunchesAndShutsTheLibraryDownOnceInOrder) {
  test::KestrelScript script;  // the default script waits for the end of the call, then reports done
  auto bridge = makeBridge();
  bridge->on_in_call();
  bridge->shutdown();
  bridge->shutdown();
  bridge.reset();  // the release shuts down too
  KestrelCoreLibrary::joinShutdownThreads();
  EXPECT_EQ(script.only(kLifecycle),
            (std::vector<std::string>{"kestrel_create_bot", "kestrel_create_controller", "kestrel_launch_controller",
                                      "on_ready", "on_in_call", "kestrel_set_bot_callbacks_to_noop",
                                      "kestrel_shutdown_controller", "kestrel_shutdown_bot"}));
  EXPECT_TRUE(handled().empty());
  EXPECT_TRUE(log_.mentions("Kestrel Controller and Bot shut down"));
}

TEST_F(KestrelBridgeTest, BotOperationsReachTheOwnerAndDoneShutsDownOnce) {
  test::KestrelScript script({
      {{"do", "wait_for"}, {"call", "on_in_call"}},
      {{"do", "bot"}, {"op", "join_call"}},
      {{"do", "bot"}, {"op", "send_chat_message"}, {"text", "hi all"}, {"to", 7}},
      {{"do", "bot"}, {"op", "report_desktop_sdk_upload_progress"}, {"value", 42}},
      {{"do", "bot"}, {"op", "trigger_desktop_sdk_event"}, {"type", "custom"}, {"payload", {{"a", 1}}}},
      {{"do", "bot"}, {"op", "trigger_desktop_sdk_event"}, {"type", "not-an-object"}, {"payload", "[1]"}},
      {{"do", "bot"}, {"op", "get_audio_caps"}},
      {{"do", "bot"}, {"op", "get_video_caps"}, {"null_out", true}},
      {{"do", "bot"}, {"op", "get_output_video_caps"}},
      {{"do", "done"}},
      {{"do", "error"}, {"message", "too late"}},
  });
  auto bridge = makeBridge(4242);
  bridge->on_in_call();
  ASSERT_TRUE(script.waitFor("kestrel_shutdown_bot"));
  bridge.reset();
  KestrelCoreLibrary::joinShutdownThreads();

  EXPECT_EQ(handled(), (std::vector<std::string>{"chat zoom hi all", "progress 42", R"(event custom {"a":1})", "done"}));
  EXPECT_TRUE(log_.mentions("CHAT: No on_dsdk_join message configured (chatOptions.onDsdkJoin is nil)"));
  EXPECT_TRUE(log_.mentions("CHAT: Sending message 'hi all' to participant Optional(7)"));
  EXPECT_TRUE(log_.mentions("Kestrel done callback called. Shutting down..."));
  EXPECT_EQ(script.count("bot.get_audio_caps -> audio/x-raw,format=F32LE,rate=48000,channels=1,layout=non-interleaved"), 1u);
  EXPECT_EQ(script.count("bot.get_video_caps -> (none)"), 1u);
  EXPECT_EQ(script.count("bot.get_output_video_caps -> (none)"), 1u);
  // The error after done never started: the operations were switched off.
  EXPECT_EQ(script.count("bot.report_error"), 0u);
  EXPECT_EQ(script.count("kestrel_shutdown_controller"), 1u);
  EXPECT_EQ(script.count("kestrel_shutdown_bot"), 1u);
}

TEST_F(KestrelBridgeTest, ErrorReportsReachTheOwnerAsObjectsOrInTheFallbackForm) {
  for (const auto& [message, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"({"code":"x","message":"m"})", R"(error {"code":"x","message":"m"})"},
           {"plain words", R"(error {"code":"bot_errored","message":"plain words","rawPayload":"plain words"})"}}) {
    handled_.clear();
    test::KestrelScript script(std::vector<json>{{{"do", "error"}, {"message", message}}});
    auto bridge = makeBridge();
    ASSERT_TRUE(script.waitFor("kestrel_shutdown_bot"));
    bridge.reset();
    KestrelCoreLibrary::joinShutdownThreads();
    EXPECT_EQ(handled(), std::vector<std::string>{expected});
    EXPECT_EQ(script.count("kestrel_shutdown_bot"), 1u);
    EXPECT_TRUE(log_.mentions("Kestrel error callback called with error: " + message + ". Shutting down..."));
  }
}

TEST_F(KestrelBridgeTest, ChatWithoutPidIsRefusedWithAWarning) {
  test::KestrelScript script(std::vector<json>{{{"do", "bot"}, {"op", "send_chat_message"}, {"text", "hello"}}});
  auto bridge = makeBridge();
  // The library counts the operation before it calls it, so the warning is
  // waited for itself: a release before the call would refuse it.
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return log_.mentions(
        "CHAT: Cannot send message - platform or pid not available (platform: Optional(\"zoom\"), pid: nil)");
  }, 5ms));
  bridge.reset();
  KestrelCoreLibrary::joinShutdownThreads();
  EXPECT_TRUE(handled().empty());
  EXPECT_EQ(script.count("bot.send_chat_message"), 1u);
}

TEST_F(KestrelBridgeTest, AMissingLibraryResultFailsCreationAndLeavesNothingRunning) {
  for (const std::string directive : {"null_bot", "null_controller", "null_callbacks", "null_user_data"}) {
    test::KestrelScript script(std::vector<json>{{{"do", directive}}});
    EXPECT_THROW(makeBridge(), DesktopSdkError) << directive;
    KestrelCoreLibrary::joinShutdownThreads();
    if (directive != "null_bot") {
      EXPECT_EQ(script.count("kestrel_shutdown_bot"), 1u) << directive;
    }
    EXPECT_EQ(script.count("on_ready"), 0u) << directive;
  }
}

TEST_F(KestrelBridgeTest, SpeakerSettingsAreSentOnlyWhenTheyChange) {
  test::KestrelScript script;
  auto bridge = makeBridge();
  bridge->on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::enabled);
  bridge->on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::enabled);
  bridge->on_toggle_manual_active_speaker_detection(true);  // enabled goes with true: nothing to send
  bridge->on_toggle_manual_active_speaker_detection(false);
  bridge->is_far_stream_active(false);
  bridge->is_far_stream_active(false);
  bridge->on_active_speaker_change(std::nullopt, std::nullopt);
  bridge->on_active_speaker_change(5, 1.5);
  bridge.reset();
  EXPECT_EQ(script.only({"on_set_active", "on_toggle", "on_set_far", "speaker"}),
            (std::vector<std::string>{"on_set_active_speaker_detection_mode", "on_toggle_manual_active_speaker_detection",
                                      "on_set_far_stream_active", "speaker none", "speaker 5"}));
}

TEST_F(KestrelBridgeTest, OutOfRangeValuesAreDroppedNeverWrapped) {
  test::KestrelScript script;
  auto bridge = makeBridge();
  float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float* channels[] = {samples};
  bridge->on_participant_join(std::int64_t{1} << 33, "Big", false, "{}");
  bridge->on_participant_leave(-(std::int64_t{1} << 40));
  bridge->sendAudioFrame(32766, AudioFrame{channels, 1, 4}, -1, 10);
  bridge->sendAudioFrame(std::int64_t{1} << 32, AudioFrame{channels, 1, 4}, 0, 10);
  bridge->sendAudioFrame(32766, AudioFrame{nullptr, 0, 4}, 0, 10);
  bridge->sendAudioFrame(32766, AudioFrame{channels, 1, 4}, 0, 10);
  bridge->withKestrelVideoBuffer(VideoFrame{4, 4, 16, PixelFormat::bgra, nullptr, 0, 0}, [](auto&) { FAIL(); });
  bridge->withKestrelVideoBuffer(VideoFrame{4, 4, 16, PixelFormat::bgra, nullptr, 64, 2}, [](auto&) { FAIL(); });
  std::vector<std::uint8_t> pixels(64);
  bridge->withKestrelVideoBuffer(VideoFrame{4, 5, 16, PixelFormat::bgra, pixels.data(), 64, 0}, [](auto&) { FAIL(); });
  int described = 0;
  bridge->withKestrelVideoBuffer(VideoFrame{4, 4, 16, PixelFormat::bgra, pixels.data(), 64, 0},
                                 [&](const KestrelVideoBuffer& buffer) {
                                   ++described;
                                   EXPECT_STREQ(buffer.format, "BGRA");
                                   EXPECT_EQ(buffer.stride[0], 16);
                                   EXPECT_EQ(buffer.data.len, 64u);
                                   EXPECT_EQ(buffer.nplanes, 1);
                                 });
  bridge.reset();
  EXPECT_EQ(described, 1);
  EXPECT_EQ(script.count("participant"), 0u);
  EXPECT_EQ(script.count("on_participant_leave"), 0u);
  EXPECT_EQ(script.count("on_audio_data"), 1u);
  EXPECT_TRUE(log_.mentions("Got audio data in non-float format! This should never happen."));
  EXPECT_TRUE(log_.mentions("non-contiguous frame detected! this could do bad things!"));
  EXPECT_TRUE(log_.mentions("Somehow got multiplanar video frame -- this should never happen."));
}

// Audio and video reach the core interleaved: the trace counts each name
// in one entry between two other entries, so a reader sees how much of each
// arrived however the two alternate.
TEST_F(KestrelBridgeTest, InterleavedAudioAndVideoCallsAreCountedPerNameBetweenOtherEntries) {
  test::KestrelScript script;
  auto bridge = makeBridge();
  float samples[4] = {};
  const float* channels[] = {samples};
  std::vector<std::uint8_t> pixels(64);
  std::int64_t t = 0;
  auto media = [&](int rounds) {
    for (int i = 0; i < rounds; ++i, t += 10) {
      bridge->sendAudioFrame(1, AudioFrame{channels, 1, 4}, t, 10);
      bridge->sendAudioFrame(1, AudioFrame{channels, 1, 4}, t, 10);
      bridge->withKestrelVideoBuffer(VideoFrame{4, 4, 16, PixelFormat::bgra, pixels.data(), 64, 0},
                                     [&](const KestrelVideoBuffer& frame) { bridge->on_mixed_rects_video_data(frame, t, 10); });
    }
  };
  media(30);
  bridge->on_participant_join(2, "Ada", false, "{}");
  media(40);
  bridge.reset();
  EXPECT_EQ(script.only({"on_audio_data", "on_mixed_rects_video_data", "participant"}),
            (std::vector<std::string>{"on_audio_data x60", "on_mixed_rects_video_data x30", "participant 2 Ada",
                                      "on_audio_data x80", "on_mixed_rects_video_data x40"}));
}

// "drop_media" lets a measurement leave the stand-in's encoders out: the
// media calls are still checked and counted, and no file is written. A kind
// of media whose file cannot be made (every name for it taken) is left out,
// and the others are still finished.
TEST_F(KestrelBridgeTest, TheStandInWritesMediaFilesUnlessToldToDropTheMedia) {
  struct Case {
    const char* name;
    bool drop;
    bool videoNamesTaken;
    std::size_t files;
  };
  for (const Case& c : {Case{"default", false, false, 2}, Case{"drop_media", true, false, 0},
                        Case{"video names taken", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    test::KestrelScript script(c.drop ? std::vector<json>{{{"do", "drop_media"}}} : std::vector<json>{});
    qmtest::TempDir recordings;
    if (c.videoNamesTaken) {
      recordings.write("kestrel-w-video.mp4", "");
      for (int n = 2; n <= 100; ++n) recordings.write("kestrel-w-" + std::to_string(n) + "-video.mp4", "");
    }
    auto bridge = makeBridge();
    bridge->on_call_init(json{{"recording_path", recordings.path().string()}, {"desktop_window_id", "w"}}.dump());
    std::vector<float> samples(960, 0.25f);
    const float* channels[] = {samples.data()};
    std::vector<std::uint8_t> pixels(64);
    for (std::int64_t i = 0; i < 100; ++i) {
      bridge->sendAudioFrame(1, AudioFrame{channels, 1, 960}, i * 20'000'000, 20'000'000);
      bridge->withKestrelVideoBuffer(VideoFrame{4, 4, 16, PixelFormat::bgra, pixels.data(), 64, 0},
                                     [&](const KestrelVideoBuffer& frame) {
                                       bridge->on_mixed_rects_video_data(frame, i * 20'000'000, 20'000'000);
                                     });
    }
    bridge.reset();
    KestrelCoreLibrary::joinShutdownThreads();  // the files are finished by then
    // The files' own entries may come between the counted calls.
    std::map<std::string, int> calls;
    for (const auto& line : script.only({"on_audio_data x", "on_mixed_rects_video_data x"})) {
      const auto x = line.find(" x");
      calls[line.substr(0, x)] += std::stoi(line.substr(x + 2));
    }
    EXPECT_EQ(calls, (std::map<std::string, int>{{"on_audio_data", 100}, {"on_mixed_rects_video_data", 100}}));
    EXPECT_EQ(script.only({"media-file "}).size(), c.files);
    // The audio file is finished whatever became of the video.
    const std::string audioFinished = "media-finished " + (recordings.path() / "kestrel-w-audio.m4a").string();
    EXPECT_EQ(script.only({audioFinished}).size(), c.drop ? 0u : 1u);
    if (!c.videoNamesTaken) {
      EXPECT_EQ(std::filesystem::is_empty(recordings.path()), c.drop);
    }
  }
}

TEST_F(KestrelBridgeTest, BotOperationsFiredDuringShutdownAreWaitedForAndThenRefused) {
  test::KestrelScript script({
      {{"do", "storm"}, {"op", "report_desktop_sdk_upload_progress"}, {"threads", 3}, {"value", 1}},
      {{"do", "storm"}, {"op", "trigger_desktop_sdk_event"}, {"threads", 2}, {"type", "t"}},
      {{"do", "wait_for"}, {"call", "on_in_call"}},
      {{"do", "done"}},
  });
  std::atomic<int> afterShutdown{0};
  auto bridge = makeBridge();
  float samples[480] = {};
  const float* channels[] = {samples};
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (std::int64_t t = 0; !stop; t += 10'000'000) bridge->sendAudioFrame(32767, AudioFrame{channels, 1, 480}, t, 10'000'000);
  });
  std::this_thread::sleep_for(20ms);
  bridge->on_in_call();
  ASSERT_TRUE(script.waitFor("kestrel_shutdown_bot"));
  const std::size_t handledAtShutdown = handled().size();
  std::this_thread::sleep_for(20ms);
  afterShutdown = static_cast<int>(handled().size() - handledAtShutdown);
  stop = true;
  feeder.join();
  bridge.reset();
  EXPECT_EQ(afterShutdown, 0);
  EXPECT_EQ(script.count("kestrel_shutdown_bot"), 1u);
  EXPECT_EQ(script.count("ignored on_audio_data"), 0u);
}

TEST_F(KestrelBridgeTest, TheLibraryKeepsAndDeletesDebugFiles) {
  test::KestrelScript script;
  auto bridge = makeBridge();
  const auto debugFile = script.dir().write("chunk.jsonl", "{\"line\":1}\n");
  bridge->on_debug_file(debugFile.string(), "recording_logs_m_chunk_00000.jsonl");
  EXPECT_EQ(script.count("debug-file recording_logs_m_chunk_00000.jsonl 11"), 1u);
  EXPECT_FALSE(std::filesystem::exists(debugFile));
}

}  // namespace
}  // namespace plenum
