// A meeting's transcript outlives an end of quillmate that runs none of its
// code. The real quillmate, signed in with meeting recording on, records the
// whole desktop's audio from its tray menu through the real plenumhost (its
// test detector) and the stand-in core library, which says three things.
// Then the X server of quillmate's desktop is killed: Qt's X11 connection
// breaks and the program exits on the spot, keeping nothing itself. At the
// next start, on a new X server, the meeting reaches the loopback product
// server once, with every utterance heard before the display went.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "meeting_desktop_support.h"
#include "testing/core_script.h"
#include "testing/kestrel_trace.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "tray_menu_walk.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using qmdesktop::eventually;
using qmdesktop::readFile;

const std::vector<std::string> kSaid{"first we plan", "then we build", "and then we ship"};

// The files of `folder` whose names end with `extension`.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == extension) found.push_back(entry.path());
  }
  return found;
}

TEST(MeetingJournalDesktop, ATranscriptCutOffWithTheXServerIsSentOnceByTheNextStart) {
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProductServer server;
  qmtest::ProviderServer provider;
  provider.setRecordingConfig({{"recording_id", "rec-journal"}, {"audio_mixed_mp3", json::object()}});
  qmtest::DesktopSession session(
      {.accessibility = true, .trayHost = true, .privateHome = true, .secretService = true});
  qmtest::TempDir scratch;

  // Three utterances once the recording's sound flows; the call then lasts
  // until the recording ends.
  const qmtest::StandInCore core(scratch.path(), {
      {{"do", "wait_for"}, {"call", "on_media_started"}},
      {{"do", "bot"}, {"op", "join_call"}},
      {{"do", "wait_for"}, {"call", "on_audio_data"}, {"count", 10}},
      qmtest::realtimeEvent("transcript.data", qmtest::transcriptWords("Ada Stand", 1, {"first", "we", "plan"}, 1)),
      qmtest::realtimeEvent("transcript.data", qmtest::transcriptWords("Bob Remote", 2, {"then", "we", "build"}, 3)),
      qmtest::realtimeEvent("transcript.data",
                            qmtest::transcriptWords("Ada Stand", 1, {"and", "then", "we", "ship"}, 5)),
      {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
      {{"do", "done"}},
  });
  const auto tokens = server.issueTokens();
  qmdesktop::writeSignedInSettings(session.home() / ".config" / "quillmate", tokens,
                                   {{"settings.meetingRecordingEnabled", true}});

  // The recorder's test detector records the whole desktop.
  auto environment = qmdesktop::meetingRecordingEnvironment(pulse, core, server, provider, scratch.path());
  environment.insert({{"TEST_MODE", "1"}, {"PLENUM_TEST_DETECTOR", "1"}});
  const auto console = scratch / "quillmate.txt";
  auto quillmate = std::make_unique<qmtest::SpawnedProgram>(session, QUILLMATE_PROGRAM, std::vector<std::string>{},
                                                            environment, console);
  ASSERT_GT(quillmate->pid(), 0);
  ASSERT_TRUE(eventually([&] { return readFile(console).find("SDK initialised against") != std::string::npos; }))
      << readFile(console).substr(0, 8000);

  // The tray menu's meeting item (there once the recorder runs) records the
  // whole desktop's audio.
  qmdesktop::DesktopAccessibility a11y;
  a11y.recordFocusedMenuItems();
  ASSERT_TRUE(eventually([&] {
    const auto heard = qmdesktop::walkTrayMenu(a11y, 2);
    if (!heard.empty() && heard.back() == "Record Meeting Audio") return true;
    qmdesktop::runTool("/usr/bin/xdotool", {"key", "Escape"});
    return false;
  })) << "the tray menu never offered to record the meeting";
  qmdesktop::runTool("/usr/bin/xdotool", {"key", "Return"});
  ASSERT_TRUE(eventually([&] { return readFile(console).find("recording-started") != std::string::npos; }))
      << readFile(console).substr(0, 12000);

  // Everything said is on disk before the display goes, and no token.
  const auto kept = session.home() / ".local" / "state" / "Quillmate" / "PendingMeetings";
  std::string journal;
  EXPECT_TRUE(eventually([&] {
    const auto journals = filesIn(kept, ".journal");
    journal = journals.size() == 1 ? readFile(journals[0]) : "";
    return journal.find(kSaid.back()) != std::string::npos;
  })) << "the transcript is not on disk";
  for (const auto& token : {std::string("upload-token-1"), tokens.accessToken, tokens.refreshToken}) {
    EXPECT_EQ(journal.find(token), std::string::npos) << journal;
  }

  session.killDisplayServer();
  const auto ended = quillmate->waitForExit(qmtest::kStepLimit);
  ASSERT_TRUE(ended) << "quillmate outlived its X server";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 1) << "wait status " << *ended;
  EXPECT_NE(readFile(console).find("The X11 connection broke"), std::string::npos);
  EXPECT_TRUE(server.requests("/meetings").empty());

  // The next start, on a new display, sends the meeting.
  session.restartDisplayServer();
  auto restarted = std::make_unique<qmtest::SpawnedProgram>(session, QUILLMATE_PROGRAM, std::vector<std::string>{},
                                                            environment, console);
  ASSERT_GT(restarted->pid(), 0);
  ASSERT_TRUE(eventually([&] { return !server.requests("/meetings").empty(); }))
      << readFile(console).substr(0, 12000);
  const json meeting = json::parse(server.requests("/meetings").at(0).body);
  std::vector<std::string> texts;
  for (const auto& utterance : meeting["utterances"]) texts.push_back(utterance["text"]);
  EXPECT_EQ(texts, kSaid);
  EXPECT_EQ(meeting["speakers"], json({"Ada Stand", "Bob Remote"}));
  EXPECT_EQ(meeting["plenumRecordingId"], "recording-1");

  // Nothing is left to send it again.
  EXPECT_TRUE(eventually([&] { return filesIn(kept, ".json").empty() && filesIn(kept, ".journal").empty(); }));
  restarted.reset();
  EXPECT_EQ(server.requests("/meetings").size(), 1u);
}

}  // namespace
