// The toolkit against real meeting-like applications (a Qt window and a GTK
// window of the tests' own) on a private desktop: selectors in code and in
// their array form, a verified script from a loopback server, clicks, chat
// sending and tree dumps, all over AT-SPI and XTest.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/sha256.h"
#include "platform/accessibility.h"
#include "platform/native/native_platform.h"
#include "platform/processes.h"
#include "platform/synthetic_pointer.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_tree_dump.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chat_sender.h"
#include "plenum/accessibility/js_scraping_bridge.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "native_toolkit.h"
#include "testing/desktop_session.h"
#include "testing/listed_processes.h"
#include "testing/loopback_server.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "testing/file_lines.h"
#include "testing/kestrel_trace.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using S = UiElementSelector;

std::vector<std::string> titles(const UiScrapingService::Wrappers& found) {
  std::vector<std::string> out;
  for (const auto& w : found) out.push_back(w->title().value_or("?"));
  return out;
}

// One desktop with both applications for the whole suite: the windows
// start once, and the process keeps one connection to the accessibility bus.
struct Desktop {
  Desktop() {
    processes->add(qt.pid(), "qm_test_meeting_window");
    processes->add(gtk.pid(), "python3");
    toolkit = test::nativeToolkit(platform, processes);
  }
  ~Desktop() { toolkit->shutdown(); }

  qmtest::TempDir dir;
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::SpawnedProgram qt{session, QM_TEST_MEETING_WINDOW,
                            {"--kind", "zoom", "--messages", (dir / "qt-messages.txt").string(), "--events",
                             (dir / "qt-events.txt").string()},
                            {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}};
  qmtest::SpawnedProgram gtk{session, "/usr/bin/python3",
                             {QM_TEST_GTK_MEETING_WINDOW, "--messages", (dir / "gtk-messages.txt").string()}, {}};
  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  std::shared_ptr<qmtest::ListedProcesses> processes = std::make_shared<qmtest::ListedProcesses>();
  std::shared_ptr<AxToolkit> toolkit;
  bool ready = false;
};

class MeetingAppsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = new Desktop(); }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    ASSERT_GT(desktop_->qt.pid(), 0);
    ASSERT_GT(desktop_->gtk.pid(), 0);
    if (desktop_->ready) return;
    // Start-up of the windows: bounded wait until both show their chat box.
    auto chatBox = S::eq("AXDescription", "Message everyone");
    auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!scraping().findElements(desktop_->qt.pid(), "", chatBox, 12, 1).empty() &&
          !scraping().findElements(desktop_->gtk.pid(), "", chatBox, 12, 1).empty()) {
        desktop_->ready = true;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the meeting windows did not appear on the accessibility bus";
  }

  static UiScrapingService& scraping() { return desktop_->toolkit->scraping(); }
  static AxToolkit& toolkit() { return *desktop_->toolkit; }
  static int qtPid() { return desktop_->qt.pid(); }
  static int gtkPid() { return desktop_->gtk.pid(); }
  static const qmtest::TempDir& dir() { return desktop_->dir; }

  static Desktop* desktop_;
};

Desktop* MeetingAppsTest::desktop_ = nullptr;

TEST_F(MeetingAppsTest, SelectorsFindParticipantsMuteAndChatBox) {
  // Rows are the titled elements right below the list (Qt) or inside its
  // rows (GTK).
  const S list = S::eq("AXTitle", "Participants");
  const S rows = S::all({S::exists("AXTitle"), S::any({S::parent(list), S::parent(S::parent(list))})});
  const S mute = S::all({S::eq("AXRole", "AXButton"), S::oneOf("AXTitle", {"Mute", "Unmute"})});
  const S chat = S::all({S::exists("AXRole"), S::eq("AXDescription", "Message everyone")});
  using A = PlainValue::Array;
  const A listArray{"eq", "AXTitle", "Participants"};
  const auto rowsArray =
      S::parse(A{"and", A{"exists", "AXTitle"}, A{"or", A{"parent", listArray}, A{"parent", A{"parent", listArray}}}});
  ASSERT_TRUE(rowsArray);

  struct App {
    int pid;
    std::vector<std::string> participants;
  };
  for (const App& app : {App{qtPid(), {"Alice", "Bob"}}, App{gtkPid(), {"Carol", "Dave"}}}) {
    EXPECT_EQ(titles(scraping().findElements(app.pid, "test", rows, 12)), app.participants);
    EXPECT_EQ(titles(scraping().findElements(app.pid, "test", *rowsArray, 12)), app.participants);
    auto button = scraping().findElements(app.pid, "test", mute, 12, 1);
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(button[0]->title(), "Mute");
    auto box = scraping().findElements(app.pid, "test", chat, 12, 1);
    ASSERT_EQ(box.size(), 1u);
    EXPECT_TRUE(box[0]->role() == "AXTextArea" || box[0]->role() == "AXTextField") << box[0]->description();
  }
}

TEST_F(MeetingAppsTest, AClickLandsOnTheNamedButton) {
  auto mute = scraping().findElements(qtPid(), "", S::eq("AXTitle", "Mute"), 12, 1);
  ASSERT_EQ(mute.size(), 1u);
  EXPECT_TRUE(mute[0]->mouseClick(0, 0, false, true));
  auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
  while (std::chrono::steady_clock::now() < deadline && qmtest::fileLines(dir() / "qt-events.txt").empty()) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(qmtest::fileLines(dir() / "qt-events.txt"), (std::vector<std::string>{"pressed Mute"}));
}

TEST_F(MeetingAppsTest, AVerifiedScriptReadsTheSameAndATamperedOneIsRefused) {
  const std::string script = R"(
    const s = uiScrapingService;
    const rows = s.jsfindElementsProcName2("qm_test_meeting_window",
        ["and", ["parent", ["eq", "AXTitle", "Participants"]], ["exists", "AXTitle"]], 12, ["test", "rows"]);
    const send = s.jsfindElementsProcName2("qm_test_meeting_window", ["eq", "AXTitle", "Send"], 12)[0];
    [rows.map(r => r.title), s.jsGetAttribute(send, "AXRole")]
  )";
  const std::string tampered = script + "; 'changed'";
  qmtest::LoopbackServer server;
  server.get("/script.js", [&](const auto&, auto& r) { r.setBody(script, "text/javascript"); });
  server.get("/tampered.js", [&](const auto&, auto& r) { r.setBody(tampered, "text/javascript"); });
  auto manifest = [&](const std::string& path) {
    return R"({"scripts": [{"name": "rows.js", "url": ")" + server.url(path) + R"(", "sha256": ")" +
           base::sha256Hex(script) + R"("}]})";
  };
  server.get("/manifest.json", [&](const auto&, auto& r) { r.setBody(manifest("/script.js"), "application/json"); });
  server.get("/bad.json", [&](const auto&, auto& r) { r.setBody(manifest("/tampered.js"), "application/json"); });

  base::HttpClient http;
  auto scripts = loadScrapingScripts(http, server.url("/manifest.json"));
  ASSERT_TRUE(scripts.ok()) << scripts.error().message;
  JsScrapingContext context(toolkit());
  auto result = context.run(scripts->front());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value(), R"([["Alice","Bob"],"AXButton"])");
  auto refused = loadScrapingScripts(http, server.url("/bad.json"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "script.checksum");
}

TEST_F(MeetingAppsTest, TheChatSenderDeliversExactlyOnce) {
  ChatSender sender(toolkit());
  EXPECT_EQ(sender.sendChatMessageWithRetry("Recording in progress", "zoom", [&] { return qtPid(); }).result,
            ChatSender::ChatSendResult::sent);
  auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
  while (std::chrono::steady_clock::now() < deadline && qmtest::fileLines(dir() / "qt-messages.txt").empty()) {
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(300ms);  // anything more would have arrived by now
  EXPECT_EQ(qmtest::fileLines(dir() / "qt-messages.txt"), (std::vector<std::string>{"Recording in progress"}));
}

TEST_F(MeetingAppsTest, DumpsOfTheRealApplications) {
  AxTreeDump dumps(toolkit(), dir().path());
  dumps.dumpAXTree("qm_test_meeting_window");
  std::ifstream in(dumps.defaultDumpPath());
  auto tree = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(tree.is_object());
  EXPECT_EQ(tree["AXRole"], "AXApplication");
  EXPECT_NE(tree.dump().find("\"Alice\""), std::string::npos);
  auto path = dumps.dumpApplication("python3");
  ASSERT_TRUE(path.ok()) << path.error().message;
  std::ifstream gtkIn(*path);
  std::string text((std::istreambuf_iterator<char>(gtkIn)), {});
  EXPECT_NE(text.find("\"Carol\""), std::string::npos);
}

// The host commands, through the real plenumhost on the same desktop. A
// dump is unanswered: the answer to the next command shows it has ended.
TEST_F(MeetingAppsTest, TheHostsDumpCommandsWriteTheRealApplicationsTrees) {
  qmtest::TempDir runtime;
  qmtest::PlenumClient host({PLENUMHOST_PATH, {{"XDG_RUNTIME_DIR", runtime.path().string()}}, runtime.path().string()});
  ASSERT_TRUE(host.init());
  host.send("dumpAXTree", {{"procName", "qm_test_meeting_window"}});
  host.send("dumpAllApplications");
  auto after = host.request("log", {{"log", "dumped"}, {"level", "info"}}, 120s);
  ASSERT_TRUE(after && after->success);

  const auto folder = runtime / "plenum";
  std::ifstream single(folder / "element.json");
  auto tree = nlohmann::json::parse(single, nullptr, false);
  ASSERT_TRUE(tree.is_object());
  EXPECT_EQ(tree["AXRole"], "AXApplication");
  EXPECT_NE(tree.dump().find("\"Alice\""), std::string::npos);
  // One file per application with a window: both test windows among them.
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() == "element.json" || entry.path().extension() != ".json") continue;
    EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream in(entry.path());
    all += std::string((std::istreambuf_iterator<char>(in)), {});
  }
  EXPECT_NE(all.find("\"Alice\""), std::string::npos);
  EXPECT_NE(all.find("\"Carol\""), std::string::npos);
}

// The chat road inside the real plenumhost: the core library asks the
// bridge of a running recording (the test detector's, in test mode, naming
// the Qt window as its meeting application) to post a message; the chat
// sender types it into the window's chat, which receives it once.
TEST_F(MeetingAppsTest, TheCoreLibrarysChatRequestReachesTheMeetingOnceThroughPlenumhost) {
  const std::string message = "Notes are being taken by the host";
  qmtest::TempDir runtime;
  qmtest::PulseAudioServer::Options audio;
  audio.sineSources = {{"microphone", 1000, 48000}};
  audio.exportToProcess = false;
  qmtest::PulseAudioServer pulse(audio);
  qmtest::ProviderServer provider;
  provider.setUploadToken("upload-token-9");
  provider.setRecordingConfig({{"recording_id", "rec-9"}, {"audio_mixed_mp3", nlohmann::json::object()}});
  const qmtest::StandInCore core(runtime.path(), {{{"do", "wait_for"}, {"call", "on_media_started"}},
                                                  {{"do", "bot"}, {"op", "join_call"}},
                                                  {{"do", "bot"}, {"op", "send_chat_message"}, {"text", message}},
                                                  {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
                                                  {{"do", "done"}}});
  auto environment = pulse.clientEnvironment();
  environment.merge(core.environment());
  environment.insert({{"XDG_RUNTIME_DIR", runtime.path().string()},
                      {"TMPDIR", runtime.path().string()},
                      {"TEST_MODE", "1"}, {"PLENUM_DESKTOP_SDK_DEV", "1"},
                      {"PLENUM_TEST_DETECTOR", "1"},
                      {"PLENUM_TEST_WINDOWS", "window-1"},
                      {"PLENUM_TEST_MEETING_APP", "zoom:" + std::to_string(qtPid())}});
  qmtest::PlenumClient host({PLENUMHOST_PATH, environment, runtime.path().string()});
  auto init = host.init({{"api_url", provider.baseUrl()}});
  ASSERT_TRUE(init && init->success);
  auto started = host.request(
      "startRecording", {{"config", nlohmann::json({{"windowId", "window-1"}, {"uploadToken", "upload-token-9"}}).dump()}}, qmtest::kStepLimit);
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");

  auto received = [&] {
    auto lines = qmtest::fileLines(dir() / "qt-messages.txt");
    return std::count(lines.begin(), lines.end(), message);
  };
  const auto deadline = std::chrono::steady_clock::now() + qmtest::kStepLimit;
  while (std::chrono::steady_clock::now() < deadline && received() == 0) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);  // a second delivery would have arrived by now
  EXPECT_EQ(received(), 1);

  auto stopped = host.request("stopRecording", {{"windowId", "window-1"}}, qmtest::kStepLimit);
  EXPECT_TRUE(stopped && stopped->success);
  auto shutdown = host.request("shutdown");
  EXPECT_TRUE(shutdown && shutdown->success);
  EXPECT_EQ(host.waitForExit(), 0);
}

}  // namespace
}  // namespace plenum
