// The real plenumhost ends on its own while its chat road types a long
// message into a meeting's chat (the Qt test window as a Meet call, on a
// US keyboard). The message has more distinct letters the layout lacks than
// the keyboard map has free keycodes, so the keyboard maps spare keys for
// it run after run. Once part of it is in the chat input and spare keys are
// mapped, the host is made to end (on its own, by a command, by SIGTERM or
// SIGINT); it gives the keys back before it goes: the keyboard map is byte
// for byte what it was before the host started, and the input holds a
// beginning of the message as written. An orderly end also shuts down the
// recording still open in the core library before the process is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native_toolkit.h"
#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "testing/desktop_keyboard.h"
#include "testing/display_grab.h"
#include "testing/desktop_session.h"
#include "testing/file_lines.h"
#include "testing/kestrel_trace.h"
#include "testing/listed_processes.h"
#include "testing/plenum_client.h"
#include "testing/plenum_host_environment.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;
using S = UiElementSelector;

const std::string kToken = "upload-token-ending";
// The host's status for an end that did not finish in time.
constexpr int kUnfinishedEndStatus = 124;

// Every Cyrillic letter and many accented Latin ones, none of them on the
// US layout, many times over: far more distinct characters than free
// keycodes, typed for longer than the output failure takes to end the host,
// and no line break (Return sends in the window's one-line input).
std::string longMessage() {
  const std::string letters =
      "\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0438\u0439\u043a\u043b\u043c\u043d\u043e\u043f"
      "\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044a\u044b\u044c\u044d\u044e\u044f "
      "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef\u00f1"
      "\u00f2\u00f3\u00f4\u00f5\u00f6\u00f8\u00f9\u00fa\u00fb\u00fc\u00fd ";
  std::string message = "Recorded: ";
  for (int i = 0; i < 16; ++i) message += letters;
  return message;
}

// The lines of `after` that `before` lacks, each with its line break.
std::string linesAdded(const std::string& before, const std::string& after) {
  std::set<std::string> old;
  std::istringstream oldLines(before);
  for (std::string line; std::getline(oldLines, line);) old.insert(line);
  std::string added;
  std::istringstream newLines(after);
  for (std::string line; std::getline(newLines, line);) {
    if (!old.contains(line)) added += line + "\n";
  }
  return added;
}

// The host typing the message into the meeting window's chat input, with
// a recording open, and everything the test reads of it.
class PlenumhostMidMessage : public ::testing::Test {
 protected:
  // Starts the meeting window and the host, opens the recording and waits
  // until part of the message is in the input and spare keys are mapped.
  void typeTheMessage() {
    meet_.emplace(session_, QM_TEST_MEETING_WINDOW,
                  std::vector<std::string>{"--kind", "meet", "--messages", (dir_ / "messages.txt").string()},
                  std::map<std::string, std::string>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                                     {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_GT(meet_->pid(), 0);

    // The test reads the chat input as the host does, through AT-SPI.
    processes_->add(meet_->pid(), "qm_test_meeting_window");
    toolkit_ = test::nativeToolkit(platform_, processes_);
    const S chatInput = S::eq("AXDescription", "Send a message");
    ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      auto found = toolkit_->scraping().findElements(meet_->pid(), "", chatInput, 12, 1);
      if (!found.empty()) input_ = found.front();
      return input_ != nullptr;
    })) << "the meeting window did not appear on the accessibility bus";

    mapBefore_ = qmtest::keyboardMapText(session_.display());
    ASSERT_FALSE(mapBefore_.empty()) << "xkbcomp could not read the keyboard map";
    free_ = qmtest::freeKeycodes(session_.display()).size();

    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-ending"}});
    host_.emplace(qmtest::PlenumClient::Options{
        PLENUMHOST_PATH,
        qmtest::plenumHostEnvironment(pulse_, session_, core_, dir_.path(),
                                      {{"XDG_RUNTIME_DIR", dir_.path().string()},
                                       {"TEST_MODE", "1"},
                                       {"PLENUM_DESKTOP_SDK_DEV", "1"},
                                       {"PLENUM_TEST_DETECTOR", "1"},
                                       {"PLENUM_TEST_WINDOWS", "window-1"},
                                       {"PLENUM_TEST_MEETING_APP", "google_meet:" + std::to_string(meet_->pid())}}),
        dir_.path().string()});
    auto init = host_->init({{"api_url", provider_.baseUrl()}});
    ASSERT_TRUE(init && init->success);
    auto started = host_->request(
        "startRecording", {{"config", nlohmann::json({{"windowId", "window-1"}, {"uploadToken", kToken}}).dump()}});
    ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");

    // Mid-message: the input holds a part of it, and spare keys are mapped.
    const bool midMessage = qmtest::waitUntil(qmtest::kStepLimit, [&] {
      return !inputText().empty() && qmtest::freeKeycodes(session_.display()).size() < free_;
    });
    ASSERT_TRUE(midMessage) << "typing never began with spare keys mapped\n" << host_->standardOutput();
  }

  void TearDown() override {
    // The toolkit's cache holds its wrappers, which hold the toolkit.
    if (toolkit_) toolkit_->shutdown();
  }

  std::string inputText() {
    input_->clearCache();
    return input_->value().value_or("");
  }

  const std::string message_ = longMessage();
  qmtest::TempDir dir_;
  qmtest::PulseAudioServer pulse_{qmtest::PulseAudioServer::Options::speakersAndMicrophone()};
  qmtest::ProviderServer provider_;
  qmtest::DesktopSession session_{{.accessibility = true, .privateHome = true}};
  const qmtest::StandInCore core_{dir_.path(),
                                  {{{"do", "wait_for"}, {"call", "on_media_started"}},
                                   {{"do", "bot"}, {"op", "join_call"}},
                                   {{"do", "bot"}, {"op", "send_chat_message"}, {"text", message_}},
                                   {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
                                   {{"do", "done"}}}};
  std::optional<qmtest::SpawnedProgram> meet_;
  std::shared_ptr<qmtest::ListedProcesses> processes_ = std::make_shared<qmtest::ListedProcesses>();
  platform::Platform platform_ = platform::native::create({.applicationName = "plenum-test"});
  std::shared_ptr<AxToolkit> toolkit_;
  std::shared_ptr<AXUIWrapper> input_;
  std::string mapBefore_;
  std::size_t free_ = 0;  // free keycodes before the host started
  std::optional<qmtest::PlenumClient> host_;
};

// A way the host is made to end.
struct Ending {
  std::string name;
  std::function<void(qmtest::PlenumClient&)> begin;
  int status;
  bool orderly;  // the core library's recordings are finished
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

void sendSignal(qmtest::PlenumClient& host, int signal) { ASSERT_EQ(::kill(host.pid(), signal), 0); }

const Ending kEndings[] = {
    {"InputClosed", [](qmtest::PlenumClient& host) { host.closeInput(); }, 0, true},
    {"ShutdownCommand", [](qmtest::PlenumClient& host) { host.send("shutdown"); }, 0, true},
    // As the application stops the host: SIGTERM the moment the answer to
    // "shutdown" is read. The keys are given back before the answer, and
    // the signal waits for the end under way.
    {"ShutdownAnsweredThenSigterm",
     [](qmtest::PlenumClient& host) {
       auto answer = host.waitForResponse(host.send("shutdown"));
       EXPECT_TRUE(answer && answer->success) << "no answer to shutdown";
       sendSignal(host, SIGTERM);
     },
     0, true},
    {"Sigterm", [](qmtest::PlenumClient& host) { sendSignal(host, SIGTERM); }, -SIGTERM, true},
    {"Sigint", [](qmtest::PlenumClient& host) { sendSignal(host, SIGINT); }, -SIGINT, true},
    {"UnexpectedShutdown", [](qmtest::PlenumClient& host) { host.send("unexpectedShutdown"); }, -SIGABRT, false},
    // The main loop's orderly termination, 3 s after a protocol write failed.
    {"OutputFailed",
     [](qmtest::PlenumClient& host) {
       host.closeProtocolPipe();
       host.send("log", {{"log", "the answer fails"}, {"level", "info"}});
     },
     32, true},
};

class PlenumhostEndingMidMessage : public PlenumhostMidMessage, public ::testing::WithParamInterface<Ending> {};

TEST_P(PlenumhostEndingMidMessage, GivesBackTheKeysMappedForTheMessage) {
  ASSERT_NO_FATAL_FAILURE(typeTheMessage());
  GetParam().begin(*host_);
  EXPECT_EQ(host_->waitForExit(), GetParam().status) << host_->standardOutput() << host_->standardError();

  // What the message left in the input once the host is gone: a piece of
  // it as written (a key given back under a character still on its way
  // would turn it into another), never the whole. (A run the chat road gave
  // up on, the focus not seen on a loaded desktop, takes its text back.)
  const std::string left = inputText();
  EXPECT_LT(left.size(), message_.size());
  EXPECT_NE(message_.find(left), std::string::npos) << left;
  EXPECT_TRUE(qmtest::fileLines(dir_ / "messages.txt").empty()) << "the whole message went out";
  const std::string mapAfter = qmtest::keyboardMapText(session_.display());
  EXPECT_TRUE(mapAfter == mapBefore_) << "plenumhost left the keyboard map changed:\n"
                                      << linesAdded(mapBefore_, mapAfter) << host_->standardOutput();
  if (GetParam().orderly) {
    // The recording still open was shut down in the core library before
    // the process was gone.
    EXPECT_TRUE(core_.trace.has("kestrel_shutdown_controller")) << core_.trace.file();
    EXPECT_TRUE(core_.trace.has("kestrel_shutdown_bot")) << core_.trace.file();
  }
}

// A display that answers nothing (here: held by another client) leaves the
// typing thread in an X round trip, and the keys cannot be given back; the
// end waits for them a bounded time only, and says so.
TEST_F(PlenumhostMidMessage, AnEndStuckOnTheDisplayEndsAfterItsBound) {
  ASSERT_NO_FATAL_FAILURE(typeTheMessage());
  qmtest::DisplayGrab grab(session_.display());
  ASSERT_TRUE(grab.held());
  // Nobody changes the map while it is held; the keys must still be mapped
  // for their giving back to need the display.
  if (qmtest::freeKeycodesThrough(grab.connection()).size() >= free_) {
    GTEST_SKIP() << "the chat road gave the keys back before the display was held (a loaded desktop)";
  }
  sendSignal(*host_, SIGTERM);
  EXPECT_EQ(host_->waitForExit(), kUnfinishedEndStatus) << host_->standardError();
  EXPECT_TRUE(host_->waitForError("plenumhost: the process did not end within 10 s of the end asked for (still "
                                  "giving back the keys mapped for typing)"))
      << host_->standardError();
}

INSTANTIATE_TEST_SUITE_P(Endings, PlenumhostEndingMidMessage, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plenum
