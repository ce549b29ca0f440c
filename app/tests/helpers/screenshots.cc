// Pictures of the real quillmate for the screenshots script: every settings
// page and look, each from its own launch of the program on a private
// desktop (Xvfb, window manager, D-Bus session, secret service) against the
// loopback product and model servers. The program opens the page and writes
// the PNG itself through its development switches (QM_OPEN_SETTINGS,
// QM_SCREENSHOT). Usage: quillmate_screenshots <output folder> [name...]
// (no names: every shot). Prints one line per file written.

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "hearken/scripted_model_set.h"
#include "testing/desktop_session.h"
#include "testing/model_server.h"
#include "testing/product_server.h"
#include "testing/spawned_program.h"
#include "testing/tar_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

// One picture: its file name (without ".png"), what it shows, and the
// launch that shows it.
struct Shot {
  std::string name;
  std::string shows;
  bool signedIn = true;
  Environment environment;
  // Settings stored before the launch.
  nlohmann::json settings = nlohmann::json::object();
};

std::vector<Shot> shots(const std::string& modelServer, const std::string& brokenModelServer) {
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
      {"settings-modes-ultra-not-downloaded",
       "Modes page, on-device panel with the model not downloaded (the launch's download failed; coming on screen "
       "the panel shows what is on disk)",
       true,
       [&] {
         Environment e = broken;
         e["QM_OPEN_SETTINGS"] = "Modes";
         return e;
       }()},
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
      {"settings-shortcut", "Shortcut page", true, {{"QM_OPEN_SETTINGS", "Shortcut"}}},
      {"settings-dictionary", "Dictionary page: coming soon", true, {{"QM_OPEN_SETTINGS", "Dictionary"}}},
      {"settings-history", "History page", true, {{"QM_OPEN_SETTINGS", "History"}}},
  };
}

bool waitForExit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

  // The on-device model as the model server serves it; a second server
  // serves nothing.
  qmtest::TempDir source;
  hearken::ScriptedModelSet model;
  model.vocabulary[0] = "<unk>";
  model.vocabulary[1] = "\u2581hello";
  model.write(source / "parakeet-tdt-0.6b-v3");
  qmtest::ModelServer models(qmtest::makeTarOfFolder(source / "parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"));
  qmtest::ModelServer broken("not an archive");
  broken.failHead(404);
  broken.setChecksumFile(std::nullopt, 404);
  qmtest::ProductServer server;

  int failures = 0;
  for (const Shot& shot : shots(models.baseUrl(), broken.baseUrl())) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shot.name) == wanted.end()) continue;
    // Each launch has a desktop of its own, so nothing of one shot (a
    // downloaded model, a sign-in) reaches the next.
    qmtest::DesktopSession session({.privateHome = true, .secretService = true, .screen = "1280x800x24"});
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
    qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment, log);
    const bool ended = quillmate.pid() > 0 && waitForExit(quillmate.pid(), 60s);
    if (ended && fs::exists(file)) {
      fs::remove(log);
      std::cout << file.string() << "\t" << shot.shows << std::endl;
    } else {
      ++failures;
      std::cerr << "❌ " << shot.name << ": no picture; the program said:\n" << readFile(log) << std::endl;
    }
  }
  return failures == 0 ? 0 : 1;
}
