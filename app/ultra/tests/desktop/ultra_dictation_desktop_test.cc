// The real quillmate in the on-device mode on a private desktop (Xvfb, a
// window manager, D-Bus with the accessibility bus, a secret service) with
// a private PulseAudio daemon: the speech model's archive comes from the
// loopback model server, cut once and resumed by the next launch; the
// recording is what the default microphone plays; the scripted model runtime
// transcribes it, the rule filter cleans it, the text lands in the focused
// field, and only a usage entry reaches the product server.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/child_process.h"
#include "testing/wait_until.h"
#include "hearken/scripted_model_set.h"
#include "testing/desktop_session.h"
#include "testing/model_server.h"
#include "testing/product_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "testing/tar_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool contains(const fs::path& file, const std::string& text) { return readFile(file).find(text) != std::string::npos; }

base::ChildProcessResult run(std::string program, std::vector<std::string> arguments,
                             std::map<std::string, std::string> environment = {}) {
  base::ChildProcessSpec spec;
  spec.program = std::move(program);
  spec.arguments = std::move(arguments);
  spec.environment = std::move(environment);
  spec.timeout = 30s;
  auto result = base::ChildProcess::run(spec);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? result.value() : base::ChildProcessResult{};
}

// Words of the scripted speech model; a frame of code 10 + id says the word.
const std::vector<std::string> kWords{"<unk>", "\u2581um", "\u2581so", "\u2581i",      "\u2581think",
                                      "\u2581uh",  "\u2581we", "\u2581should", "\u2581go"};

// Each word's frames yield the word once: the decoder skips the frame after
// it, which a word cut across two frames also reaches.
hearken::ScriptedModelSet speechModel() {
  hearken::ScriptedModelSet set;
  for (std::size_t id = 0; id < kWords.size(); ++id) set.vocabulary[static_cast<int>(id)] = kWords[id];
  for (std::size_t id = 1; id < kWords.size(); ++id) {
    platform::sim::ScriptedJointRule rule;
    rule.frameCode = 10 + static_cast<int>(id);
    rule.token = static_cast<int>(id);
    rule.probability = 0.9f;
    rule.durationBin = 2;
    set.rules.push_back(rule);
  }
  return set;
}

// Raw 32-bit float samples at 16 kHz: each word for one frame, then four
// frames of silence, so that a word never shares a frame with the next one
// wherever the recording's frames begin.
std::string spokenAudio(const std::vector<int>& words) {
  std::vector<int> codes{0, 0};
  for (int word : words) {
    codes.push_back(10 + word);
    codes.insert(codes.end(), 4, 0);
  }
  const auto samples = hearken::ScriptedModelSet::audio(codes);
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

std::string variable(const qmtest::DesktopSession& session, const std::string& name) {
  for (const auto& [key, value] : session.environment()) {
    if (key == name) return value;
  }
  return {};
}

TEST(UltraDictationDesktop, TheModelArrivesResumedAndTheDictationStaysOnThisComputer) {
  qmtest::DesktopSession session({.windowManager = true, .accessibility = true, .trayHost = true,
                                  .privateHome = true, .secretService = true});
  // The microphone hears what is played into the sink "voice"; the
  // application's sounds go to the speakers.
  qmtest::PulseAudioServer::Options audio;
  audio.sinks = {{"speakers", 48000, 2}, {"voice", 16000, 1}};
  qmtest::PulseAudioServer pulse(audio);
  pulse.loadModule("module-remap-source", "master=voice.monitor source_name=mic");
  pulse.pactl({"set-default-source", "mic"});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;

  // The model server's archive holds the scripted model folder; its first
  // ranged reply is cut after 100 bytes.
  qmtest::TempDir source;
  speechModel().write(source / "parakeet-tdt-0.6b-v3");
  qmtest::ModelServer models(qmtest::makeTarOfFolder(source / "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"));
  std::mutex cutMutex;
  std::optional<qmtest::ModelServer::Range> cut;
  models.adjustNextRange([&](const qmtest::ModelServer::Range& range, qmtest::ServerResponse& response) {
    std::lock_guard lock(cutMutex);
    cut = range;
    response.cutAfterBytes = static_cast<std::size_t>(range.first) + 100;
  });

  // Signed in, with a token good for an hour.
  const auto tokens = server.issueTokens();
  const auto config = session.home() / ".config" / "quillmate";
  fs::create_directories(config);
  {
    std::ofstream settings(config / "settings.json");
    settings << nlohmann::json{{"settings.accessToken", tokens.accessToken},
                               {"settings.qmRefreshToken", tokens.refreshToken},
                               {"settings.qmAccessTokenExpiresAt",
                                std::chrono::duration<double>(
                                    std::chrono::system_clock::now().time_since_epoch() + 1h)
                                    .count()},
                               {"settings.startAtLogin", false}}
                    .dump();
  }
  const auto targetState = scratch / "target-state.txt";
  qmtest::SpawnedProgram target(session, DICTATION_TARGET_WINDOW, {targetState.string()},
                                {{"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(eventually([&] { return contains(targetState, "ready"); }, qmtest::kStepLimit)) << readFile(targetState);

  std::map<std::string, std::string> environment{{"QT_QPA_PLATFORM", "xcb"},
                                                 {"LANG", "en_US.UTF-8"},
                                                 {"ENVIRONMENT", "development"},
                                                 {"QM_API_BASE_URL", server.baseUrl()},
                                                 {"QM_ULTRA_DEVELOPMENT", "1"},
                                                 {"HEARKEN_MODEL_RUNTIME", "scripted"},
                                                 {"QM_ULTRA_MODEL_BASE_URL", models.baseUrl()},
                                                 // The model hub's road finds nothing here.
                                                 {"REGISTRY_URL", models.server().baseUrl()}};
  for (const auto& [name, value] : pulse.clientEnvironment()) environment[name] = value;
  const fs::path modelsDirectory = fs::path(variable(session, "XDG_DATA_HOME")) / "Quillmate" / "Models";
  ASSERT_FALSE(modelsDirectory.empty());

  // The first launch: the cut part fails the download; what arrived stays.
  const auto firstLog = scratch / "first.log";
  {
    qmtest::SpawnedProgram first(session, QUILLMATE_PROGRAM, {}, environment, firstLog);
    ASSERT_TRUE(eventually(
        [&] {
          return contains(firstLog, "⚠️ [Ultra] CDN download failed (") &&
                 contains(firstLog, "⚠️ [Ultra] Preload skipped: The Ultra speech model isn't ready yet.");
        },
        qmtest::kStepLimit))
        << readFile(firstLog);
  }
  EXPECT_TRUE(fs::exists(modelsDirectory / "download-tmp" / "resume.json"));
  ASSERT_TRUE(cut.has_value());
  const auto rangesOfFirstRun = models.rangesRequested().size();
  const auto accountLoads = server.requests("/users/me").size();

  // The next launch resumes: only the cut part is asked for again; the
  // archive is verified and unpacked into place.
  const auto log = scratch / "second.log";
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment, log);
  ASSERT_TRUE(eventually(
      [&] {
        return fs::exists(modelsDirectory / "parakeet-tdt-0.6b-v3") && !fs::exists(modelsDirectory / "download-tmp");
      },
      qmtest::kStepLimit))
      << readFile(log);
  const auto ranges = models.rangesRequested();
  ASSERT_EQ(ranges.size(), rangesOfFirstRun + 1);
  EXPECT_EQ(ranges.back(), *cut);
  // Ready once the hot key is installed and the account has been fetched.
  ASSERT_TRUE(eventually(
      [&] {
        return contains(config / "settings.json", "shortcut.keyCode") &&
               server.requests("/users/me").size() > accountLoads;
      },
      qmtest::kStepLimit))
      << readFile(log);

  // Alt+Space, speech from the microphone, Alt+Space.
  const auto hotKey = [] {
    run("/usr/bin/xdotool", {"keydown", "alt+space", "sleep", "0.2", "keyup", "alt+space"});
  };
  hotKey();
  ASSERT_TRUE(eventually(
      [&] { return !pulse.pactl({"list", "short", "source-outputs"}).empty(); }, qmtest::kStepLimit))
      << readFile(log);
  const auto speech = scratch.write("speech.raw", spokenAudio({1, 2, 3, 4, 5, 6, 7, 8}));
  const auto played = run("/usr/bin/pacat", {"--playback", "--device=voice", "--format=float32le", "--rate=16000",
                                             "--channels=1", speech.string()},
                          pulse.clientEnvironment());
  ASSERT_TRUE(played.succeeded()) << played.standardError;
  // The speaker pauses before the stop, so the last word has reached the
  // recording (the sound server hands over blocks of about a quarter second).
  std::this_thread::sleep_for(1500ms);
  hotKey();

  ASSERT_TRUE(eventually([&] { return contains(targetState, "text:Note: So i think we should go"); }, qmtest::kStepLimit))
      << readFile(targetState) << readFile(log);
  EXPECT_TRUE(contains(log, "⏱ [Latency] Ultra transcribed in ")) << readFile(log);

  // The usage entry reaches the server; the audio never does.
  ASSERT_TRUE(eventually([&] { return !server.requests("/posts/desktop/usage/local").empty(); }, qmtest::kStepLimit))
      << readFile(log);
  const auto usage = server.requests("/posts/desktop/usage/local").front();
  EXPECT_EQ(usage.header("Authorization"), "Bearer " + tokens.accessToken);
  const auto body = nlohmann::json::parse(usage.body);
  ASSERT_EQ(body.at("entries").size(), 1u);
  EXPECT_EQ(body["entries"][0].at("words"), 6);
  EXPECT_EQ(body["entries"][0].at("text"), "So i think we should go");
  EXPECT_TRUE(server.requests("/posts/desktop").empty());
  for (const auto& request : server.requests()) {
    EXPECT_TRUE(request.parts.empty()) << request.path;
  }
}

}  // namespace
