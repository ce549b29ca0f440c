// Pictures of the real quillmate for the screenshots script: every settings
// page and every look of the recording panel, each from its own launch of
// the program on a private desktop (Xvfb, window manager, D-Bus session with
// the accessibility bus, secret service) against the loopback product and
// model servers. The program opens the page and writes the PNG itself
// through its development switches (QM_OPEN_SETTINGS, QM_SCREENSHOT); the
// panel's looks are reached as a user reaches them, with the hot key and a
// GStreamer test tone, and pictured once the driver says the look is there
// (QM_SCREENSHOT_AFTER). A hovered look is pictured with the display's
// pointer resting on the control, found on screen as a screen reader finds
// it. The meeting prompt is the real program's answer to a meeting the real
// recorder detects: a stand-in meeting client run as "zoom". Where a shot
// names texts its look must show, the texts the program wrote beside the
// picture at the moment it took it must hold them, or the shot fails.
// Usage: quillmate_screenshots <output folder> [name...] (no names: every
// shot). Prints one line per file written.

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../desktop_accessibility.h"
#include "base/child_process.h"
#include "hearken/download_error.h"
#include "hearken/scripted_model_set.h"
#include "platform/setting_value_json.h"
#include "testing/desktop_session.h"
#include "testing/model_server.h"
#include "testing/product_server.h"
#include "testing/provider_server.h"
#include "testing/spawned_program.h"
#include "testing/tar_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

// Polls `done` ten times a second until it holds or `limit` passes (a real
// program starting on a real desktop).
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What a driven shot works with while the program runs.
struct Stage {
  qmtest::ProductServer& server;
  const qmtest::DesktopSession& session;
  fs::path config;     // the program's settings folder
  fs::path recording;  // where it writes the recording
  // Holds the dictation upload's reply until the picture is taken.
  std::shared_future<void> pictureTaken;
  // Programs the shot started beside quillmate (a meeting client); they
  // end with the shot.
  std::vector<std::unique_ptr<qmtest::SpawnedProgram>> others;
};

// Brings the running program into the look to picture; false (with the
// reason on standard error) when it did not get there.
using Drive = std::function<bool(Stage&)>;

// One picture: its file name (without ".png"), what it shows, and the
// launch that shows it.
struct Shot {
  std::string name;
  std::string shows;
  bool signedIn = true;
  Environment environment;
  // Settings stored before the launch.
  nlohmann::json settings = nlohmann::json::object();
  // For the looks reached after the launch.
  Drive drive;
  // Texts the picture must show (lines of what the program wrote beside it).
  std::vector<std::string> mustShow;
};

// The hot key (the stored default, Alt+Space) held for a moment, as a hand
// presses it.
bool pressHotKey() {
  base::ChildProcessSpec spec{.program = "/usr/bin/xdotool",
                              .arguments = {"keydown", "alt+space", "sleep", "0.2", "keyup", "alt+space"},
                              .timeout = 20s};
  const auto result = base::ChildProcess::run(spec);
  return result.ok() && result.value().succeeded();
}

bool check(bool reached, const std::string& what) {
  if (!reached) std::cerr << "❌ " << what << std::endl;
  return reached;
}

// Waits until the program shows a button of that name, as a screen reader
// finds it.
bool showsButton(const std::string& name, std::chrono::seconds limit) {
  qmdesktop::DesktopAccessibility accessibility;
  return check(waitUntil([&] { return accessibility.shows("Quillmate", ATSPI_ROLE_PUSH_BUTTON, name); }, limit),
               "the program never showed " + name);
}

// Where the program shows the button `name` on screen: its extents, read
// as a screen reader reads them; none while it is not shown.
std::optional<AtspiRect> buttonOnScreen(qmdesktop::DesktopAccessibility& accessibility, const std::string& name) {
  AtspiAccessible* button = accessibility.find("Quillmate", ATSPI_ROLE_PUSH_BUTTON, name);
  if (!button) return std::nullopt;
  std::optional<AtspiRect> extents;
  if (qmdesktop::DesktopAccessibility::has(button, ATSPI_STATE_SHOWING)) {
    if (AtspiComponent* component = atspi_accessible_get_component_iface(button)) {
      if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        if (rect->width > 0 && rect->height > 0) extents = *rect;
        g_free(rect);
      }
      g_object_unref(component);
    }
  }
  g_object_unref(button);
  return extents;
}

// What xdotool writes for `arguments`; none when it fails.
std::optional<std::string> tool(std::vector<std::string> arguments) {
  base::ChildProcessSpec spec{.program = "/usr/bin/xdotool", .arguments = std::move(arguments), .timeout = 20s};
  const auto run = base::ChildProcess::run(spec);
  if (!run.ok() || !run.value().succeeded()) return std::nullopt;
  return run.value().standardOutput;
}

bool movePointer(int x, int y) { return tool({"mousemove", std::to_string(x), std::to_string(y)}).has_value(); }

// The X window of the meeting prompt while it is on screen.
std::optional<std::string> promptWindow() {
  auto found = tool({"search", "--onlyvisible", "--name", "^Record this meeting\\?$"});
  if (!found || found->empty()) return std::nullopt;
  return found->substr(0, found->find('\n'));
}

// Rests the display's pointer on the middle of the button `name`, once the
// button stands still (a card that slides in has arrived).
bool hover(const std::string& name) {
  qmdesktop::DesktopAccessibility accessibility;
  std::optional<AtspiRect> last;
  std::optional<AtspiRect> still;
  const bool found = waitUntil(
      [&] {
        const auto now = buttonOnScreen(accessibility, name);
        if (now && last && now->x == last->x && now->y == last->y) still = now;
        last = now;
        return still.has_value();
      },
      60s);
  if (!check(found, "the program never showed " + name + " standing still")) return false;
  return check(movePointer(still->x + still->width / 2, still->y + still->height / 2),
               "the pointer could not be moved onto " + name);
}

// A meeting in the stand-in client run as "zoom", for the recorder to find.
bool startMeeting(Stage& stage) {
  const fs::path folder = stage.config.parent_path().parent_path() / "zoom-client";
  const fs::path program = folder / "zoom";
  const fs::path commands = folder / "commands";
  fs::create_directories(folder);
  fs::copy_file(QM_TEST_ZOOM_CLIENT, program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms::owner_all);
  std::ofstream(commands) << "meeting\nme Ada\ntopic Weekly planning\n";
  stage.others.push_back(std::make_unique<qmtest::SpawnedProgram>(
      stage.session, program.string(), std::vector<std::string>{"--commands", commands.string()},
      Environment{{"QT_QPA_PLATFORM", "xcb"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}));
  if (!check(stage.others.back()->pid() > 0, "the meeting client did not start")) return false;
  // The recorder looks at the meeting applications every second while the
  // user moves the mouse, less often while it rests: a hand on the mouse
  // until the prompt's window comes.
  std::optional<std::string> card;
  int step = 0;
  if (!check(waitUntil(
                 [&] {
                   movePointer(200 + 40 * (step++ % 2), 600);
                   return (card = promptWindow()).has_value();
                 },
                 // The recorder starts and looks in its own time: a minute
                 // and more on a loaded machine.
                 240s),
             "no meeting prompt came")) {
    return false;
  }
  // The pointer on the card holds its countdown (once it stands still: it
  // slides in).
  std::optional<std::string> last;
  std::optional<std::string> still;
  const bool arrived = waitUntil(
      [&] {
        const auto now = tool({"getwindowgeometry", "--shell", *card});
        if (now && last && *now == *last) still = now;
        last = now;
        return still.has_value();
      },
      30s);
  if (!check(arrived, "the meeting prompt never stood still")) return false;
  auto value = [&](const std::string& key) {
    const auto at = still->find(key + "=");
    return at == std::string::npos ? 0 : std::atoi(still->c_str() + at + key.size() + 1);
  };
  return check(movePointer(value("X") + value("WIDTH") / 2, value("Y") + value("HEIGHT") / 2),
               "the pointer could not be moved onto the meeting prompt");
}

// The texts of `wanted` that are no line of `shown`.
std::vector<std::string> missingTexts(const std::vector<std::string>& wanted, const std::string& shown) {
  std::vector<std::string> missing;
  for (const std::string& text : wanted) {
    if (("\n" + shown).find("\n" + text + "\n") == std::string::npos) missing.push_back(text);
  }
  return missing;
}

// Starts a recording and waits until the test tone is being written.
bool startRecording(Stage& stage) {
  return check(pressHotKey(), "the hot key could not be pressed") && check(waitUntil([&] {
                                                                            std::error_code error;
                                                                            return fs::file_size(stage.recording,
                                                                                                 error) > 3000 &&
                                                                                   !error;
                                                                          },
                                                                          30s),
                                                                "no recording started");
}

// Stops it: the upload goes to the product server.
bool stopRecording(Stage& stage) {
  return check(pressHotKey(), "the hot key could not be pressed") &&
         check(waitUntil([&] { return !stage.server.requests("/posts/desktop").empty(); }, 30s),
               "no dictation reached the server");
}

// The history as the settings file stores it: the entries' JSON as bytes.
nlohmann::json storedHistory() {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200;
  const nlohmann::json items = nlohmann::json::array({
      {{"id", "6F1C2B9A-3D4E-4F50-8A61-7B8C9D0E1F21"},
       {"text", "Remind me to send the quarterly numbers to Priya before Thursday's review, and ask whether the "
                "travel budget moves to the new cost centre."},
       {"mode", "dictation"},
       {"createdAt", now - 300},
       {"kind", "dictation"},
       {"durationSeconds", 14}},
      {{"id", "0A9B8C7D-6E5F-4A3B-9C2D-1E0F9A8B7C6D"},
       {"text", "Weekly planning"},
       {"mode", "meeting"},
       {"createdAt", now - 3600},
       {"kind", "meeting"},
       {"postId", "post-planning"},
       {"durationSeconds", 1925},
       {"summary",
        {"The launch moves to the second week of March.", "Design review of the onboarding flow on Monday.",
         "Ravi owns the release notes."}}},
      {{"id", "2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901"},
       {"text", "Customer call"},
       {"mode", "meeting"},
       {"createdAt", now - 7200},
       {"kind", "meeting"},
       {"postId", "post-customer-call"},
       {"durationSeconds", 840}},
      {{"id", "3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"},
       {"text", "Thanks for the quick turnaround. The new draft reads much better; two small notes on the "
                "second section and then it is ready to go."},
       {"mode", "message"},
       {"createdAt", now - 86400},
       {"kind", "dictation"},
       {"durationSeconds", 9}},
  });
  const std::string text = items.dump();
  return platform::settingValueToJson(platform::Bytes(text.begin(), text.end()));
}

std::vector<Shot> shots(const std::string& modelServer, const std::string& brokenModelServer,
                        const std::string& provider) {
  const Environment ultra{{"QM_ULTRA_DEVELOPMENT", "1"},
                          {"HEARKEN_MODEL_RUNTIME", "scripted"},
                          {"QM_ULTRA_MODEL_BASE_URL", modelServer},
                          {"REGISTRY_URL", modelServer},
                          {"QM_SCREENSHOT_DELAY_MS", "5000"}};
  Environment broken = ultra;
  broken["QM_ULTRA_MODEL_BASE_URL"] = brokenModelServer;
  broken["REGISTRY_URL"] = brokenModelServer;
  return {
      {"settings-sign-in", "the settings window while nobody is signed in: the sign-in view", false,
       {{"QM_OPEN_SETTINGS", "Account"}}},
      {"settings-account", "Account page: the signed-in e-mail with Sign Out, and the time saved", true,
       {{"QM_OPEN_SETTINGS", "Account"}}},
      {"settings-general", "General page: the version with the (disabled) update check, and the preferences", true,
       {{"QM_OPEN_SETTINGS", "General"}}},
      {"settings-modes", "Modes page: the four modes, Note selected", true, {{"QM_OPEN_SETTINGS", "Modes"}},
       {{"settings.selectedMode", "note"}}},
      {"settings-modes-ultra-ready", "Modes page with the on-device mode listed (development): the model ready",
       true, [&] {
         Environment e = ultra;
         e["QM_OPEN_SETTINGS"] = "Modes";
         return e;
       }()},
      {"settings-modes-ultra-download-failed",
       "Modes page with the on-device mode selected while its model server serves no model: the launch's download "
       "failed on screen, its message and Try again",
       true,
       [&] {
         Environment e = broken;
         e["QM_OPEN_SETTINGS"] = "Modes";
         return e;
       }(),
       {},
       // Both roads fail a few seconds in, after the page is on screen
       // (showing the page looks at the disk again, which would turn a
       // failure seen before it back into "Download").
       [](Stage&) { return showsButton("Try again", 90s); },
       // The hub road's failure: the server's 404 is no listing.
       {"Try again", hearken::DownloadError::invalidResponse().what()}},
      {"settings-meetings-off", "Meetings page with meeting recording off: the notify switch greyed", true,
       {{"QM_OPEN_SETTINGS", "Meetings"}}},
      {"settings-meetings-on", "Meetings page with meeting recording on: where meeting audio goes", true,
       {{"QM_OPEN_SETTINGS", "Meetings"}},
       {{"settings.meetingRecordingEnabled", true}}},
      {"settings-permissions-ready", "Permissions page with everything granted: the All Set! guide", true,
       {{"QM_OPEN_SETTINGS", "Permissions"}}},
      {"settings-permissions-missing",
       "Permissions page with accessibility switched off: the warning mark, Grant Access and the help line", true,
       {{"QM_OPEN_SETTINGS", "Permissions"}, {"QM_STRICT_PERMISSIONS", "1"}}},
      {"settings-shortcut", "Shortcut page: the stored Alt+Space as key caps, with the hint to click and record",
       true, {{"QM_OPEN_SETTINGS", "Shortcut"}}},
      {"settings-dictionary", "Dictionary page: coming soon", true, {{"QM_OPEN_SETTINGS", "Dictionary"}}},
      {"settings-history-empty", "History page without entries: the empty state, no Clear button", true,
       {{"QM_OPEN_SETTINGS", "History"}}},
      {"settings-history",
       "History page with entries, newest first: a dictation (copy, insert, delete), a meeting with its summary, "
       "a meeting whose summary is being generated, a message",
       true, {{"QM_OPEN_SETTINGS", "History"}},
       {{"history.items", storedHistory()}}},
      {"settings-history-hover",
       "History page with the pointer on the newest dictation's copy button: the button drawn brighter on its "
       "rounded highlight",
       true, {{"QM_OPEN_SETTINGS", "History"}},
       {{"history.items", storedHistory()}},
       [](Stage&) { return hover("Copy"); }},
      {"meeting-prompt-hover",
       "The meeting prompt the program shows for a Zoom meeting the recorder found, with the pointer on Record: "
       "the button drawn brighter on its rounded highlight, the countdown held",
       true, {{"PLENUM_API_URL", provider}},
       {{"settings.meetingRecordingEnabled", true}},
       [](Stage& stage) { return startMeeting(stage) && hover("Record"); },
       {"Zoom call detected", "Record this meeting?", "Record"}},
      {"panel-recording", "Recording panel while recording: the mode, the live waveform of the test tone, Stop "
                          "Recording and Cancel with their key badges",
       true, {}, {}, [](Stage& stage) { return startRecording(stage); }},
      {"panel-polishing",
       "Recording panel while the server works: the mode greyed, the travelling wave, the turning arrow and "
       "Polishing...",
       true, {}, {},
       [](Stage& stage) {
         // The server answers only after the picture.
         stage.server.adjustNext("/posts/desktop", [taken = stage.pictureTaken](const auto&, auto&) {
           taken.wait_for(60s);
         });
         return startRecording(stage) && stopRecording(stage);
       }},
      {"panel-result",
       "Recording panel with a result that could not be pasted (no text field had the focus): Unable to "
       "auto-insert:, the text, Insert and Copy",
       true, {}, {},
       [](Stage& stage) {
         stage.server.setTranscription(
             "Hello world. This dictation found no text field with the focus, so it waits here to be "
             "inserted or copied.");
         return startRecording(stage) && stopRecording(stage) &&
                check(waitUntil([&] { return readFile(stage.config / "settings.json").find("history.items") !=
                                             std::string::npos; },
                                30s),
                      "the result never reached the history");
       }},
  };
}

bool waitForExit(pid_t pid, std::chrono::seconds limit) {
  bool exited = false;
  waitUntil(
      [&] {
        int status = 0;
        return exited = exited || ::waitpid(pid, &status, WNOHANG) == pid;
      },
      limit);
  return exited;
}

std::string sessionVariable(const qmtest::DesktopSession& session, const std::string& name) {
  for (const auto& [key, value] : session.environment()) {
    if (key == name) return value;
  }
  return {};
}

// Runs this program once for each shot named in `wanted` (every shot when
// none is), passing on what each says; the number of shots that failed is
// the exit status's verdict.
int eachInItsOwnProcess(const fs::path& output, const std::vector<std::string>& wanted) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  int failures = 0;
  for (const Shot& shot : shots({}, {}, {})) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shot.name) == wanted.end()) continue;
    const auto run = base::ChildProcess::run({.program = self, .arguments = {output.string(), shot.name}});
    if (!run.ok()) {
      std::cerr << "❌ " << shot.name << ": could not start " << self << ": " << run.error().message << std::endl;
      ++failures;
      continue;
    }
    std::cout << run.value().standardOutput << std::flush;
    std::cerr << run.value().standardError << std::flush;
    if (!run.value().succeeded()) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: quillmate_screenshots <output folder> [name...]" << std::endl;
    return 2;
  }
  const fs::path output = fs::absolute(argv[1]);
  fs::create_directories(output);
  const std::vector<std::string> wanted(argv + 2, argv + argc);
  // One shot per process: the accessibility library keeps its connection
  // to the buses of the first desktop it spoke to, and each shot has a
  // desktop of its own.
  if (wanted.size() != 1) return eachInItsOwnProcess(output, wanted);

  // The on-device model as the model server serves it; a second server
  // serves nothing.
  qmtest::TempDir source;
  hearken::ScriptedModelSet model;
  model.vocabulary[0] = "<unk>";
  model.vocabulary[1] = "\u2581hello";
  model.write(source / "parakeet-tdt-0.6b-v3");
  qmtest::ModelServer models(qmtest::makeTarOfFolder(source / "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"));
  // The second server has no model: every answer is a 404 with a JSON
  // error, as a model hub gives, each a couple of seconds late, so the
  // launch's download fails while the settings window shows.
  qmtest::LoopbackServer broken;
  broken.on("*", ".*", [](const qmtest::ReceivedRequest&, qmtest::ServerResponse& response) {
    response.stallBeforeHead = std::chrono::milliseconds(2500);
    response.status = 404;
    response.setBody(R"({"error":"Repository not found"})", "application/json");
  });
  qmtest::ProductServer server;
  // The recording provider the meeting recorder starts against.
  qmtest::ProviderServer provider;

  int failures = 0;
  for (const Shot& shot : shots(models.baseUrl(), broken.url(qmtest::ModelServer::kPath), provider.baseUrl())) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shot.name) == wanted.end()) continue;
    // Each launch has a desktop of its own, so nothing of one shot (a
    // downloaded model, a sign-in) reaches the next.
    // The panel's looks read the focused field through the accessibility bus.
    qmtest::DesktopSession session(
        {.accessibility = bool(shot.drive),
         .trayHost = true,
         .privateHome = true,
         .secretService = true,
         .screen = "1280x800x24"});
    const fs::path config = session.home() / ".config" / "quillmate";
    fs::create_directories(config);
    nlohmann::json settings = shot.settings;
    settings["settings.startAtLogin"] = false;
    if (shot.signedIn) {
      const auto tokens = server.issueTokens();
      settings["settings.accessToken"] = tokens.accessToken;
      settings["settings.qmRefreshToken"] = tokens.refreshToken;
      settings["settings.qmAccessTokenExpiresAt"] =
          std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch() + 1h).count();
    }
    std::ofstream(config / "settings.json") << settings.dump();

    const fs::path file = output / (shot.name + ".png");
    fs::remove(file);
    Environment environment{{"QT_QPA_PLATFORM", "xcb"},        {"ENVIRONMENT", "development"},
                            {"QM_API_BASE_URL", server.baseUrl()}, {"QM_AUDIO_SOURCE", "test"},
                            {"QM_SCREENSHOT", file.string()},      {"LANG", "en_US.UTF-8"}};
    for (const auto& [key, value] : shot.environment) environment[key] = value;
    const fs::path log = output / (shot.name + ".log");
    const fs::path trigger = output / (shot.name + ".ready");
    fs::remove(trigger);
    if (shot.drive) environment["QM_SCREENSHOT_AFTER"] = trigger.string();
    std::promise<void> pictureTaken;
    Stage stage{server, session, config,
                fs::path(sessionVariable(session, "XDG_RUNTIME_DIR")) / "quillmate" / "sayline-last-recording.m4a",
                pictureTaken.get_future().share(), {}};
    const auto accountFetches = server.requests("/users/me").size();
    qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment, log);
    bool driven = true;
    if (shot.drive) {
      // Ready once the hot key is stored and the account has been fetched.
      driven = check(waitUntil(
                         [&] {
                           return readFile(config / "settings.json").find("shortcut.keyCode") != std::string::npos &&
                                  server.requests("/users/me").size() > accountFetches;
                         },
                         30s),
                     "the program never got ready") &&
               shot.drive(stage);
      if (driven) std::ofstream(trigger) << "ready\n";
    }
    const bool ended = driven && quillmate.pid() > 0 && waitForExit(quillmate.pid(), 60s);
    pictureTaken.set_value();
    fs::remove(trigger);
    const fs::path texts = fs::path(file).replace_extension(".texts");
    const auto missing = missingTexts(shot.mustShow, readFile(texts));
    fs::remove(texts);
    if (!ended || !fs::exists(file)) {
      ++failures;
      std::cerr << "❌ " << shot.name << ": no picture; the program said:\n" << readFile(log) << std::endl;
    } else if (!missing.empty()) {
      ++failures;
      std::cerr << "❌ " << shot.name << ": the picture does not show \"" << missing.front()
                << "\"; the program said:\n" << readFile(log) << std::endl;
    } else {
      fs::remove(log);
      std::cout << file.string() << "\t" << shot.shows << std::endl;
    }
  }
  return failures == 0 ? 0 : 1;
}
