// The real plenumhost ends on its own while its chat road types a long
// message into a meeting's chat (the Qt test window as a Meet call, on a
// US keyboard). The message has more distinct letters the layout lacks than
// the keyboard map has free keycodes, so the keyboard maps spare keys for
// it run after run. Once part of it is in the chat input and spare keys are
// mapped, the host is made to end; it gives the keys back before it goes:
// the keyboard map is byte for byte what it was before the host started.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "native_toolkit.h"
#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "testing/desktop_keyboard.h"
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

// A way the host ends on its own.
struct Ending {
  std::string name;
  std::function<void(qmtest::PlenumClient&)> begin;
  int status;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

const Ending kEndings[] = {
    {"InputClosed", [](qmtest::PlenumClient& host) { host.closeInput(); }, 0},
    {"ShutdownCommand", [](qmtest::PlenumClient& host) { host.send("shutdown"); }, 0},
    {"UnexpectedShutdown", [](qmtest::PlenumClient& host) { host.send("unexpectedShutdown"); }, -SIGABRT},
    // The main loop's orderly termination, 3 s after a protocol write failed.
    {"OutputFailed",
     [](qmtest::PlenumClient& host) {
       host.closeProtocolPipe();
       host.send("log", {{"log", "the answer fails"}, {"level", "info"}});
     },
     32},
};

class PlenumhostEndingMidMessage : public ::testing::TestWithParam<Ending> {};

TEST_P(PlenumhostEndingMidMessage, GivesBackTheKeysMappedForTheMessage) {
  const std::string message = longMessage();
  qmtest::TempDir dir;
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProviderServer provider;
  provider.setUploadToken(kToken);
  provider.setRecordingConfig({{"recording_id", "rec-ending"}});
  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true}};
  qmtest::SpawnedProgram meet{session,
                              QM_TEST_MEETING_WINDOW,
                              {"--kind", "meet", "--messages", (dir / "messages.txt").string()},
                              {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}}};
  ASSERT_GT(meet.pid(), 0);

  // The test reads the chat input as the host does, through AT-SPI.
  auto processes = std::make_shared<qmtest::ListedProcesses>();
  processes->add(meet.pid(), "qm_test_meeting_window");
  platform::Platform platform = platform::native::create({.applicationName = "plenum-test"});
  auto toolkit = test::nativeToolkit(platform, processes);
  // The toolkit's cache holds its wrappers, which hold the toolkit.
  const std::unique_ptr<AxToolkit, void (*)(AxToolkit*)> stopToolkit(toolkit.get(),
                                                                      [](AxToolkit* t) { t->shutdown(); });
  const S chatInput = S::eq("AXDescription", "Send a message");
  std::shared_ptr<AXUIWrapper> input;
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    auto found = toolkit->scraping().findElements(meet.pid(), "", chatInput, 12, 1);
    if (!found.empty()) input = found.front();
    return input != nullptr;
  })) << "the meeting window did not appear on the accessibility bus";

  const std::string mapBefore = qmtest::keyboardMapText(session.display());
  ASSERT_FALSE(mapBefore.empty()) << "xkbcomp could not read the keyboard map";
  const std::size_t free = qmtest::freeKeycodes(session.display()).size();

  const qmtest::StandInCore core(dir.path(), {{{"do", "wait_for"}, {"call", "on_media_started"}},
                                              {{"do", "bot"}, {"op", "join_call"}},
                                              {{"do", "bot"}, {"op", "send_chat_message"}, {"text", message}},
                                              {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
                                              {{"do", "done"}}});
  qmtest::PlenumClient host(
      {PLENUMHOST_PATH,
       qmtest::plenumHostEnvironment(pulse, session, core, dir.path(),
                                     {{"XDG_RUNTIME_DIR", dir.path().string()},
                                      {"TEST_MODE", "1"},
                                      {"PLENUM_DESKTOP_SDK_DEV", "1"},
                                      {"PLENUM_TEST_DETECTOR", "1"},
                                      {"PLENUM_TEST_WINDOWS", "window-1"},
                                      {"PLENUM_TEST_MEETING_APP", "google_meet:" + std::to_string(meet.pid())}}),
       dir.path().string()});
  auto init = host.init({{"api_url", provider.baseUrl()}});
  ASSERT_TRUE(init && init->success);
  auto started = host.request(
      "startRecording", {{"config", nlohmann::json({{"windowId", "window-1"}, {"uploadToken", kToken}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");

  // Mid-message: the input holds a part of it, and spare keys are mapped.
  std::string typedSoFar;
  const bool midMessage = qmtest::waitUntil(qmtest::kStepLimit, [&] {
    input->clearCache();
    typedSoFar = input->value().value_or("");
    return !typedSoFar.empty() && qmtest::freeKeycodes(session.display()).size() < free;
  });
  ASSERT_TRUE(midMessage) << "typing never began with spare keys mapped\n" << host.standardOutput();
  GetParam().begin(host);
  EXPECT_EQ(host.waitForExit(), GetParam().status) << host.standardOutput();

  EXPECT_LT(typedSoFar.size(), message.size());
  EXPECT_TRUE(message.starts_with(typedSoFar)) << typedSoFar;
  EXPECT_TRUE(qmtest::fileLines(dir / "messages.txt").empty()) << "the whole message went out";
  const std::string mapAfter = qmtest::keyboardMapText(session.display());
  EXPECT_TRUE(mapAfter == mapBefore) << "plenumhost left the keyboard map changed:\n"
                                     << linesAdded(mapBefore, mapAfter) << host.standardOutput();
}

INSTANTIATE_TEST_SUITE_P(Endings, PlenumhostEndingMidMessage, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plenum
