// A Teams meeting in the web client end to end: Debian's Chromium on a
// private desktop (window manager, accessibility bus) showing the stand-in
// Teams call page, served by a loopback HTTPS server under the Teams host
// name; the page stores its call records in IndexedDB as the web client
// does. The real plenumhost (native platform, a private PulseAudio daemon,
// the stand-in core library, the loopback provider server) announces the
// call with the join link from those records, records it on command (the
// roster, the speaker and the mute button reach the core's trace), keeps
// recording through a stop that names another meeting, and closes it when
// the tab leaves the call.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "native_toolkit.h"
#include "platform/native/native_platform.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "testing/chromium_browser.h"
#include "testing/core_script.h"
#include "testing/desktop_session.h"
#include "testing/https_stand_in.h"
#include "testing/kestrel_trace.h"
#include "testing/listed_processes.h"
#include "testing/plenum_client.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using S = UiElementSelector;

const std::string kToken = "upload-token-teams";
const std::string kJoinLink = "https://teams.microsoft.com/meet/987654321?p=Pw9";

// What the web client keeps of a call it joins: the call (its start, code
// and passcode) as JSON text in one record, the join link in another. The
// records are stored before the call shows, as the client has them when it
// joins.
constexpr char kCallRecords[] = R"js(
<script>
(() => {
  const showCall = teamsStandIn.join.bind(teamsStandIn);
  teamsStandIn.join = () => {
    const opened = indexedDB.open('Teams:calls', 1);
    opened.onupgradeneeded = () => opened.result.createObjectStore('calls', {keyPath: 'id'});
    opened.onsuccess = () => {
      const transaction = opened.result.transaction('calls', 'readwrite');
      const calls = transaction.objectStore('calls');
      calls.put({id: 'call', value: JSON.stringify({conversationUrl: '19:meeting_road@thread.v2',
          callStartTime: new Date().toISOString(), meetingCode: '987654321', passcode: 'Pw9'})});
      calls.put({id: 'link', value: '"meetingJoinUrl":"https://teams.microsoft.com/meet/987654321?p=Pw9"'});
      transaction.oncomplete = showCall;
    };
  };
})();
</script>
</body>)js";

std::string callPage() {
  std::ifstream file(TEAMS_CALL_PAGE, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string page = content.str();
  page.replace(page.rfind("</body>"), 7, kCallRecords);
  return page;
}

class TeamsWebRoad : public ::testing::Test {
 protected:
  TeamsWebRoad() {
    pulse_ = std::make_unique<qmtest::PulseAudioServer>(qmtest::PulseAudioServer::Options::speakersAndMicrophone());
    provider_.setUploadToken(kToken);
    provider_.setRecordingConfig({{"recording_id", "rec-teams"}, {"audio_mixed_mp3", json::object()}});
  }
  ~TeamsWebRoad() override {
    if (toolkit_) toolkit_->shutdown();
  }

  void startChromium() {
    // The browser's config folder where the recorder looks for it.
    qmtest::ChromiumOptions options{.userDataDir = desktop_.home() / ".config/chromium",
                                    .url = "https://teams.microsoft.com/v2/?meetingjoin=true#/l/meetup-join/x",
                                    .loopbackHosts = {{site_.host(), site_.port()}}};
    chromium_ = std::make_unique<qmtest::ChromiumBrowser>(desktop_, options, pulse_->clientEnvironment());
    ASSERT_GT(chromium_->pid(), 0);
    auto processes = std::make_shared<qmtest::ListedProcesses>();
    processes->add(chromium_->pid(), "chromium");
    toolkit_ = test::nativeToolkit(platform_, processes);
  }

  void startHost() {
    auto environment = pulse_->clientEnvironment();
    environment.merge(core_.environment());
    environment.insert({{"XDG_RUNTIME_DIR", dir_.path().string()},
                        {"TMPDIR", dir_.path().string()},
                        {"TEST_SPEED_MODIFIER", "0.1"}});
    host_ = std::make_unique<qmtest::PlenumClient>(
        qmtest::PlenumClient::Options{PLENUMHOST_PATH, environment, dir_.path().string()});
    auto init = host_->init({{"api_url", provider_.baseUrl()}});
    ASSERT_TRUE(init && init->success);
  }

  // Presses the page's button named `name`, once the page shows it.
  void press(const std::string& name) {
    std::shared_ptr<AXUIWrapper> button;
    ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
      auto found = toolkit_->scraping().findElements(
          chromium_->pid(), "", S::all({S::eq("AXRole", "AXButton"), S::eq("AXTitle", name)}), 60, 1);
      if (!found.empty()) button = found.front();
      return button != nullptr;
    })) << name;
    EXPECT_TRUE(button->performAction("AXPress")) << name;
  }

  std::size_t traced(const std::string& entry) const { return core_.trace.count(entry); }
  // The lines of the diagnostic event files the core was handed.
  std::vector<std::string> diagnosticEventLines() const {
    std::vector<std::string> lines;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(core_.debugFiles, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("diagnostic_events_", 0) != 0) continue;
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    return lines;
  }
  static std::int64_t unixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::map<std::string, std::int32_t> participants() const { return core_.trace.participants(); }
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& event : host_->events()) n += event.type == type;
    return n;
  }
  std::optional<qmtest::PlenumEvent> waitFor(const std::string& type, std::chrono::seconds limit = qmtest::kStepLimit) {
    return host_->waitForEvent([&](const qmtest::PlenumEvent& e) { return e.type == type; }, limit);
  }

  qmtest::TempDir dir_;
  const qmtest::StandInCore core_{dir_.path(), qmtest::joinsAndEndsWhenTold()};
  const std::string page_ = callPage();
  qmtest::HttpsStandIn site_{"teams.microsoft.com", [this](httplib::Server& server) {
                               server.Get("/v2/", [this](const httplib::Request&, httplib::Response& response) {
                                 response.set_content(page_, "text/html; charset=utf-8");
                               });
                             }};
  qmtest::DesktopSession desktop_{{.accessibility = true, .privateHome = true}};
  std::unique_ptr<qmtest::PulseAudioServer> pulse_;
  qmtest::ProviderServer provider_;
  platform::Platform platform_ = platform::native::create({.applicationName = "plenum-test"});
  std::unique_ptr<qmtest::ChromiumBrowser> chromium_;
  std::shared_ptr<AxToolkit> toolkit_;
  std::unique_ptr<qmtest::PlenumClient> host_;
};

TEST_F(TeamsWebRoad, ACallIsDetectedWithItsStoredLinkRecordedAndClosedWhenTheTabLeavesIt) {
  const std::int64_t startedMs = unixMs();
  startChromium();
  startHost();
  press("Join now");

  auto detected = waitFor("meeting-detected");
  ASSERT_TRUE(detected) << "no Teams meeting detected";
  const auto window = detected->payload.at("window");
  EXPECT_EQ(window.at("platform"), "teams-web");
  EXPECT_EQ(window.at("title"), "Meeting with Jane Doe");
  const std::string id = window.at("id").get<std::string>();
  // Announced at once; the stored link follows as an update.
  auto updated = host_->waitForEvent(
      [&](const qmtest::PlenumEvent& e) {
        return e.type == "meeting-updated" && e.payload.at("window").value("url", json()) == kJoinLink;
      },
      60s);
  ASSERT_TRUE(updated) << "the meeting's stored link was not found";
  EXPECT_EQ(updated->payload.at("window").at("id"), id);

  auto started = host_->request("startRecording",
                                {{"config", json({{"windowId", id}, {"uploadToken", kToken}}).dump()}});
  ASSERT_TRUE(started && started->success) << (started ? started->result.dump() : "no answer");
  ASSERT_TRUE(waitFor("recording-started"));
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return participants().count("Doe, Jane") > 0; }))
      << "the roster did not reach the core";
  // The link lookup's diagnostic event goes out with this recording's
  // debug files: the link found, without its passcode, at the time of the
  // lookup, in a compact line whose slashes are escaped.
  std::string found;
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    for (const auto& line : diagnosticEventLines()) {
      if (line.find(R"("type":"teams_link_found")") != std::string::npos) found = line;
    }
    return !found.empty();
  })) << "no diagnostic event reached the core";
  if (!found.empty()) {
    const auto event = json::parse(found);
    EXPECT_EQ(event.size(), 3u) << found;
    const std::string url = event.value("url", "");
    EXPECT_EQ(url.rfind("https://teams.microsoft.com/meet/987654321?p=", 0), 0u) << found;
    EXPECT_EQ(url.find("Pw9"), std::string::npos) << found;
    EXPECT_GE(event.value("unix_ms", std::int64_t{0}), startedMs);
    EXPECT_LE(event.value("unix_ms", std::int64_t{0}), unixMs());
    EXPECT_NE(found.find(R"("url":"https:\/\/teams.microsoft.com\/meet\/987654321?p=)"), std::string::npos) << found;
  }

  // A stop for another meeting leaves this recording going: the speaker and
  // the mute button still reach the core afterwards.
  auto other = host_->request("stopRecording", {{"windowId", "another-meeting"}});
  ASSERT_TRUE(other && other->success);
  const auto jane = participants().at("Doe, Jane");
  press("Jane speaks");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return traced("speaker " + std::to_string(jane)) > 0; }));
  const auto audioOff = traced("on_participant_audio_off");
  press("Mute mic");
  EXPECT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return traced("on_participant_audio_off") > audioOff; }));
  EXPECT_EQ(count("recording-ended"), 0u);

  // Leaving the call closes the meeting and ends its recording once.
  press("Leave");
  auto closed = waitFor("meeting-closed");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->payload.at("window").at("id"), id);
  ASSERT_TRUE(waitFor("recording-ended"));
  auto answer = host_->request("shutdown");
  EXPECT_TRUE(answer && answer->success);
  EXPECT_EQ(host_->waitForExit(), 0);
  EXPECT_EQ(count("meeting-detected"), 1u);
  EXPECT_EQ(count("recording-ended"), 1u);
}

}  // namespace
}  // namespace plenum
