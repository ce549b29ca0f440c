// A Google Meet call recorded end to end, as a user's install records it:
// the real quillmate, signed in with meeting recording on, starts the real
// plenumhost, which finds the call Debian's Chromium has joined on a
// stand-in Meet page (registered in its IndexedDB). quillmate asks "Record
// this meeting?", the user accepts from the keyboard, and the stand-in core
// library hears the roster, the tiles and the speaker read off the page.
// Another tab in the call's window is recorded black and the call shows
// again on return; leaving the call ends the recording once, and the
// meeting is saved through the loopback product server.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "meeting_desktop_support.h"
#include "testing/chromium_browser.h"
#include "testing/core_script.h"
#include "testing/kestrel_trace.h"
#include "testing/meet_stand_in.h"
#include "testing/product_server.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/video_file_frames.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using qmdesktop::eventually;
using qmdesktop::readFile;
using qmdesktop::runTool;

// The call, all red: it registers itself in the Meet database, shows the
// local user's tile (host-marked) and two others' (one speaking), the call
// controls, and the people panel naming the local user first. "Open notes"
// opens another tab; "Leave call" ends the call's registration and shows
// the after-call screen. (Chromium leaves a plain element without an id or
// a role out of its accessibility tree.)
const std::string kCallPage = R"html(<!doctype html>
<meta charset="utf-8">
<title>Meet - abc-defg-hij</title>
<body style="margin:0; background:#ff0000; height:100vh">
<main id="call">
  <div class="oZRSLe" id="tile1" style="position:absolute; left:0; top:100px; width:320px; height:180px">
    <div class="tWDL4c" id="host1"></div><span>Ada Stand</span></div>
  <div class="kssMZb" id="speaker2"><div class="oZRSLe" id="tile2"
       style="position:absolute; left:330px; top:100px; width:320px; height:180px">
    <div class="fdKMD" id="speaking2"></div><span>Bob Remote</span></div></div>
  <div class="oZRSLe" id="tile3" style="position:absolute; left:660px; top:100px; width:320px; height:180px">
    <span>Cy Third</span></div>
  <div class="Tmb7Fd" id="controls">
    <button class="fswXR" id="mic" aria-label="Turn off microphone">mic</button>
    <button id="notes" aria-label="Open notes" onclick="window.open('/notes', '_blank')">notes</button>
    <button id="leave" aria-label="Leave call" onclick="leaveCall()">leave</button>
  </div>
</main>
<aside><div class="cxdMu KV1GEc" id="first"><span>Ada Stand</span></div></aside>
)html" + qmtest::meetRegistrationScript({"d4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f72", "spaces/MtgRoad", "abc-defg-hij", "Road review"});

// quillmate's copies of the recorder's protocol lines that carry an event
// of `type` (its console shows them in verbose mode).
std::size_t eventsLogged(const std::string& console, const std::string& type) {
  std::size_t n = 0;
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    n += line.find("[exe -> js] event: ") != std::string::npos &&
         line.find("\\\"type\\\":\\\"" + type + "\\\"") != std::string::npos;
  }
  return n;
}

// The recorder's last word on the call's tab in quillmate's console:
// "away", "back", "pending" (a switch not yet read) or "" (none yet).
std::string tabState(const std::string& console) {
  const std::pair<const char*, const char*> words[] = {
      {"Tab switch AWAY from Meet", "away"}, {"Tab switch BACK to Meet", "back"}, {"Tab visibility pending", "pending"}};
  std::size_t latest = 0;
  std::string state;
  for (const auto& [line, word] : words) {
    const auto at = console.rfind(line);
    if (at != std::string::npos && at + 1 > latest) {
      latest = at + 1;
      state = word;
    }
  }
  return state;
}

// The call page's button named `name`, pressed as a screen reader user does.
void pressInPage(qmdesktop::DesktopAccessibility& accessibility, const std::string& name) {
  AtspiAccessible* button = nullptr;
  ASSERT_TRUE(eventually([&] { return (button = accessibility.find("Chromium", ATSPI_ROLE_PUSH_BUTTON, name)); }))
      << name << "\n" << accessibility.dump("Chromium");
  EXPECT_TRUE(qmdesktop::DesktopAccessibility::press(button)) << name;
  g_object_unref(button);
}

TEST(MeetRoadInChromium, QuillmateRecordsTheCallItPromptsForAndSavesItOnceTheCallIsLeft) {
  qmtest::MeetStandInSite meet(kCallPage);
  qmtest::PulseAudioServer pulse(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
  qmtest::ProductServer server;
  qmtest::ProviderServer provider;
  provider.setRecordingConfig({{"recording_id", "rec-meet-road"}, {"video_mixed_mp4", json::object()}});
  qmtest::DesktopSession session(
      {.accessibility = true, .trayHost = true, .privateHome = true, .secretService = true});
  qmtest::TempDir scratch;

  // The core joins the recording's call, which lasts until the recording
  // ends. Words are said once the page's three participants joined it (after
  // its own two speakers): while the recorder still sets the recording up,
  // before it tells that the recording started.
  const qmtest::StandInCore core(scratch.path(), {
      {{"do", "wait_for"}, {"call", "on_call_init"}},
      {{"do", "bot"}, {"op", "join_call"}},
      {{"do", "wait_for"}, {"call", "on_participant_join"}, {"count", 5}},
      qmtest::realtimeEvent("transcript.data", qmtest::transcriptWords("Ada Stand", 0, {"shall", "we", "start"}, 1)),
      {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
      {{"do", "done"}},
  });

  qmtest::ChromiumBrowser chromium(session,
                                   {.userDataDir = session.home() / ".config/chromium",
                                    .url = "https://meet.google.com/abc-defg-hij",
                                    .loopbackHosts = {{meet.server().host(), meet.server().port()}},
                                    .extraArguments = {"--disable-popup-blocking"}},
                                   pulse.clientEnvironment());
  ASSERT_GT(chromium.pid(), 0);
  ASSERT_TRUE(eventually([&] { return meet.registered(); })) << "the page registered no call";

  // Signed in, with meeting recording on.
  qmdesktop::writeSignedInSettings(session.home() / ".config" / "quillmate", server.issueTokens(),
                                   {{"settings.meetingRecordingEnabled", true}});

  const auto environment =
      qmdesktop::meetingRecordingEnvironment(pulse, core, server, provider, scratch.path());
  const auto console = scratch / "quillmate.txt";
  auto quillmate = std::make_unique<qmtest::SpawnedProgram>(session, QUILLMATE_PROGRAM, std::vector<std::string>{},
                                                            environment, console);
  ASSERT_GT(quillmate->pid(), 0);

  // The prompt appears for the detected call; Return on it records.
  std::map<std::string, std::string> tools(session.environment().begin(), session.environment().end());
  std::string prompt;
  ASSERT_TRUE(eventually(
      [&] {
        prompt = runTool("/usr/bin/xdotool", {"search", "--name", "^Record this meeting\\?$"}, tools).standardOutput;
        return !prompt.empty();
      }))
      << readFile(console).substr(0, 8000);
  prompt = prompt.substr(0, prompt.find('\n'));
  EXPECT_EQ(eventsLogged(readFile(console), "meeting-detected"), 1u);
  runTool("/usr/bin/xdotool", {"key", "--window", prompt, "Return"}, tools);
  ASSERT_TRUE(eventually([&] { return eventsLogged(readFile(console), "recording-started") == 1; }))
      << readFile(console).substr(0, 12000);

  // The roster (the local user, named in the people panel, as the host),
  // the tiles and the speaker reach the core.
  const auto& trace = core.trace;
  std::string host;
  ASSERT_TRUE(eventually([&] { return trace.participants(&host).size() == 3; }))
      << readFile(console).substr(0, 8000);
  EXPECT_EQ(host, "Ada Stand");
  const auto ids = trace.participants();
  EXPECT_TRUE(eventually([&] { return trace.has("on_mixed_rects"); }));
  EXPECT_TRUE(eventually([&] { return trace.has("speaker " + std::to_string(ids.at("Bob Remote"))); }));
  // Frames go on reaching the core: at least `more` from now on.
  const std::string frame = "on_mixed_rects_video_data";
  auto framesFlow = [&](std::int64_t more) {
    const auto from = trace.total(frame);
    return eventually([&] { return trace.total(frame) >= from + more; });
  };
  ASSERT_TRUE(framesFlow(10)) << "no frames of the call";

  // Another tab, then back to the call's. The recorder hears a switch from
  // the window's title change or from its next read of the windows,
  // whichever comes first (a read that finds another tab also stops the
  // window's capture until the call's tab shows again); a title change heard
  // late blanks again until it is read. The return is waited for until the
  // call's page has painted again (a loaded browser repaints a tab it brings
  // back late) and a stretch of frames has reached the core since: the
  // recorder holds up to three seconds (60 frames) of the window's frames
  // until a read of the browser's windows sees the call's tab, and leaving
  // the call blanks what it still holds, so the stretch outlasts the hold.
  qmdesktop::DesktopAccessibility accessibility;
  pressInPage(accessibility, "Open notes");
  ASSERT_TRUE(eventually([&] { return tabState(readFile(console)) == "away"; })) << "the tab switch was not heard";
  const auto shownBefore = meet.timesShownAgain();
  pressInPage(accessibility, "Close notes");
  std::optional<std::int64_t> backSince;
  ASSERT_TRUE(eventually(
      [&] {
        if (tabState(readFile(console)) != "back" || meet.timesShownAgain() == shownBefore) {
          backSince.reset();
          return false;
        }
        if (!backSince) backSince = trace.total(frame);
        return trace.total(frame) >= *backSince + 60 + 20;
      }))
      << "the return was not heard (the call's page painted again " << meet.timesShownAgain() - shownBefore
      << " times)";

  // Leaving the call ends the recording once and saves the meeting.
  pressInPage(accessibility, "Leave call");
  ASSERT_TRUE(eventually([&] { return !server.requests("/meetings").empty(); }))
      << readFile(console).substr(0, 12000);
  const json meeting = json::parse(server.requests("/meetings").at(0).body);
  EXPECT_EQ(meeting["platform"], "google-meet");
  EXPECT_EQ(meeting["title"], "Road review");
  EXPECT_EQ(meeting["meetingUrl"], "https://meet.google.com/abc-defg-hij");
  EXPECT_EQ(meeting["speakers"], json({"Ada Stand"}));
  EXPECT_EQ(meeting["plenumRecordingId"], "recording-1");
  EXPECT_EQ(provider.requests(qmtest::ProviderServer::kRecordingConfigPath).at(0).header("Authorization"),
            "upload-token-1");
  EXPECT_TRUE(eventually([&] { return trace.lastAfter("media-finished ", "-video.mp4").has_value(); }));
  quillmate.reset();
  EXPECT_EQ(eventsLogged(readFile(console), "recording-ended"), 1u);
  EXPECT_EQ(server.requests("/meetings").size(), 1u);

  // The recording showed the call, black while another tab showed, then
  // the call again; the other tab never showed.
  const auto video = trace.lastAfter("media-finished ", "-video.mp4");
  ASSERT_TRUE(video);
  const auto frames = qmtest::decodeVideoCentres(*video);
  ASSERT_TRUE(frames) << frames.error().message;
  const std::string shown = qmtest::meetFrameStretches(*frames);
  const auto call = shown.find('c');
  const auto blanked = shown.find('b', call);
  ASSERT_NE(blanked, std::string::npos) << shown;
  EXPECT_NE(shown.find('c', blanked), std::string::npos) << shown;
  EXPECT_EQ(shown.find('o'), std::string::npos) << shown;
}

}  // namespace
