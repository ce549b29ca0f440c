#include "dictation_scenario.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>
#include <nlohmann/json.hpp>

#include "desktop_support.h"
#include "testing/media_discoverer.h"
#include "testing/product_server.h"
#include "testing/temp_dir.h"

namespace qmdesktop {

namespace {

using namespace std::chrono_literals;

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string describe(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Opens once, at the latest when it goes.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> open = opened.get_future().share();
  bool isOpen = false;
  void openNow() {
    if (!isOpen) opened.set_value();
    isOpen = true;
  }
  ~Gate() { openNow(); }
};

}  // namespace

void pressHotKey(const std::string& keys) {
  runTool("/usr/bin/xdotool", {"keydown", keys, "sleep", "0.2", "keyup", keys});
}

std::vector<std::string> linesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(readFile(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

void dictateInto(const DictationTarget& target) {
  qmtest::DesktopSession session({.windowManager = target.windowManager,
                                  .windowManagerConfig = target.windowManagerConfig,
                                  .accessibility = true,
                                  // A tray, as X11 desktops have: the settings window
                                  // stays closed at start.
                                  .trayHost = true,
                                  .privateHome = true,
                                  .secretService = true});
  qmtest::ProductServer server;
  // Holds the transcription back while whileUploading runs (opened before
  // the server goes).
  Gate upload;
  if (target.whileUploading) {
    server.adjustNext("/posts/desktop", [open = upload.open](const auto&, auto&) { open.wait_for(60s); });
  }
  qmtest::TempDir scratch;
  const auto tokens = server.issueTokens();

  // Signed in: tokens that an earlier build left in the settings file move
  // into the secret store at start-up.
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, tokens, {{"settings.selectedMode", target.mode}});

  // The clipboard holds what the user copied in another application.
  const auto clipboard = scratch / "clipboard.txt";
  qmtest::SpawnedProgram keeper(session, "/usr/bin/python3", {QM_CLIPBOARD_KEEPER, "earlier", clipboard.string()});
  ASSERT_TRUE(eventually([&] { return hasLine(linesOf(clipboard), "clipboard:earlier"); })) << readFile(clipboard);
  const auto application = target.start(session);
  // An office suite's first start makes its whole user profile: on a loaded
  // machine that alone can take minutes.
  ASSERT_TRUE(eventually([&] { return hasLine(target.report(), "ready"); }, 3 * qmtest::kStepLimit))
      << describe(target.report());

  std::map<std::string, std::string> environment{{"QT_QPA_PLATFORM", "xcb"},
                                                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
  environment["QM_API_BASE_URL"] = server.baseUrl();
  environment["QM_AUDIO_SOURCE"] = "test";
  if (target.mode != "dictation") environment["ENVIRONMENT"] = "development";
  const auto log = scratch / "quillmate.log";
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment, log);
  struct ShowLogOnFailure {
    std::filesystem::path log;
    ~ShowLogOnFailure() {
      if (::testing::Test::HasFailure()) std::cerr << "quillmate's output:\n" << readFile(log);
    }
  } showLog{log};
  // Ready once the hot key is installed (it is stored right away; a refused
  // one is not) and the account has been fetched.
  ASSERT_TRUE(eventually([&] {
    const bool stored = readFile(config / "settings.json").find("shortcut.keyCode") != std::string::npos;
    return stored != target.hotKeyRefused && !server.requests("/users/me").empty();
  }));
  if (target.beforeDictation) {
    target.beforeDictation(session, config);
    if (::testing::Test::HasFatalFailure()) return;
  }

  std::string runtimeDir;
  for (const auto& [name, value] : session.environment()) {
    if (name == "XDG_RUNTIME_DIR") runtimeDir = value;
  }
  ASSERT_FALSE(runtimeDir.empty());
  const auto recording = std::filesystem::path(runtimeDir) / "quillmate" / "sayline-last-recording.m4a";

  // The panel's way to the screen, from the key press on (a figure, not a
  // check: the machine may be loaded).
  std::atomic<bool> panelShown = false;
  const auto pressed = std::chrono::steady_clock::now();
  std::thread panelWatch([&] {
    std::map<std::string, std::string> display(session.environment().begin(), session.environment().end());
    while (!panelShown && std::chrono::steady_clock::now() - pressed < 20s) {
      auto found = runTool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Quillmate$"}, display);
      if (!found.standardOutput.empty()) {
        panelShown = true;
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 pressed);
        ::testing::Test::RecordProperty("panelShownMs", static_cast<int>(after.count()));
        std::cerr << "the panel was on screen " << after.count() << " ms after the key press\n";
      }
    }
  });
  struct Join {
    std::thread& thread;
    std::atomic<bool>& done;
    ~Join() {
      done = true;
      if (thread.joinable()) thread.join();
    }
  } joinWatch{panelWatch, panelShown};
  pressHotKey(target.hotKey);
  // About a second of the test tone, written as it comes: the recording runs.
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    return std::filesystem::file_size(recording, error) > 3000 && !error;
  })) << "no recording started";
  // Capture's start as quillmate tells it, from its hot key on (a figure too).
  if (const std::string text = readFile(log); text.find("Capture started in ") != std::string::npos) {
    const auto at = text.find("Capture started in ") + std::string("Capture started in ").size();
    const int captured = std::atoi(text.c_str() + at);
    ::testing::Test::RecordProperty("captureStartedMs", captured);
    std::cerr << "capture started " << captured << " ms after quillmate saw the hot key\n";
  }
  if (target.whileRecording) {
    target.whileRecording();
    if (::testing::Test::HasFatalFailure()) return;
  }
  pressHotKey(target.hotKey);

  std::string audio;
  if (target.mode == "dictation") {
    // The server got the form with the text around the caret and the audio.
    ASSERT_TRUE(eventually([&] { return !server.requests("/posts/desktop").empty(); }));
    if (target.whileUploading) {
      target.whileUploading();
      upload.openNow();
      if (::testing::Test::HasFatalFailure()) return;
    }
    const auto upload = server.requests("/posts/desktop").front();
    EXPECT_EQ(upload.header("Authorization"), "Bearer " + tokens.accessToken);
    if (target.readableField) {
      ASSERT_NE(upload.part("fullText"), nullptr);
      EXPECT_EQ(upload.part("fullText")->content, target.fieldText + "[_CURSOR_]");
    }
    EXPECT_NE(upload.part("keyboardLocale"), nullptr);
    EXPECT_EQ(upload.part("mode"), nullptr);
    ASSERT_NE(upload.part("file"), nullptr);
    EXPECT_EQ(upload.part("file")->fileName, "sayline-last-recording.m4a");
    EXPECT_EQ(upload.part("file")->contentType, "audio/m4a");
    audio = upload.part("file")->content;
  } else {
    // The audio went to the upload address without the token; the post was
    // created from it, and its task polled until done.
    ASSERT_TRUE(eventually([&] { return !server.quills().empty(); }));
    const auto quill = server.quills().front();
    EXPECT_EQ(quill.style, "NOTE");
    EXPECT_EQ(quill.source, "DESKTOP");
    EXPECT_FALSE(quill.keyboardLocale.empty());
    const auto put = server.requests("/uploads/" + quill.filename).at(0);
    EXPECT_FALSE(put.header("Authorization"));
    EXPECT_TRUE(server.requests("/posts/desktop").empty());
    audio = quill.audio;
  }
  const auto audioFile = scratch.write("uploaded.m4a", audio);
  const auto discovered = qmtest::discoverMedia(audioFile);
  ASSERT_TRUE(discovered.ok()) << discovered.error().message;
  EXPECT_TRUE(discovered->succeeded()) << discovered->standardOutput << discovered->standardError;
  EXPECT_NE(discovered->standardOutput.find("MPEG-4 AAC"), std::string::npos) << discovered->standardOutput;

  if (target.onResultPanel) {
    ASSERT_TRUE(eventually([&] { return readFile(log).find("Auto-insert skipped") != std::string::npos; }));
    target.onResultPanel(session);
  }
  // The text appears in the field; the clipboard holds the earlier text again.
  ASSERT_TRUE(eventually([&] { return hasLine(target.report(), "text:" + target.fieldText + "Hello world"); }))
      << describe(target.report()) << "active window: " << activeWindowName() << "\nclipboard:\n"
      << readFile(clipboard);
  if (target.readableField) {
    ASSERT_TRUE(eventually([&] {
      const auto lines = linesOf(clipboard);
      const auto pasted = std::find(lines.begin(), lines.end(), "clipboard:Hello world");
      return pasted != lines.end() && std::find(pasted, lines.end(), "clipboard:earlier") != lines.end();
    })) << readFile(clipboard);
    EXPECT_TRUE(eventually([&] { return readFile(log).find("⏱ [Latency] Text inserted") != std::string::npos; }));
  } else {
    // Not seen: the clipboard keeps the text for the user, and nothing says
    // it went in.
    EXPECT_TRUE(eventually([&] {
      return readFile(log).find("The paste did not show in the field") != std::string::npos;
    }));
    EXPECT_EQ(linesOf(clipboard).back(), "clipboard:Hello world") << readFile(clipboard);
    EXPECT_EQ(readFile(log).find("⏱ [Latency] Text inserted"), std::string::npos);
  }

  // And the history has the entry.
  ASSERT_TRUE(eventually([&] {
    return readFile(config / "settings.json").find("history.items") != std::string::npos;
  }));
  const auto stored = nlohmann::json::parse(readFile(config / "settings.json"));
  const auto encoded = scratch.write("history.b64", stored.at("history.items").at("$data").get<std::string>());
  const auto history = runTool("/usr/bin/base64", {"-d", encoded.string()});
  const auto items = nlohmann::json::parse(history.standardOutput);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("text"), "Hello world");
  EXPECT_EQ(items[0].at("mode"), target.mode);
  if (target.afterDictation) target.afterDictation(session);
}

}  // namespace qmdesktop
