// Sign-in with the real quillmate on a private desktop, as a new user meets
// it: "Sign in" opens the login page in the desktop's browser (a stand-in
// that records the address); the site's answer comes back through the
// desktop's opener (xdg-open) to the handler of the "quillmate" scheme that
// the program registered itself at start. Then the secret service decides:
// absent, the sign-in is not kept and the user is told why; asking the user
// (a keyring prompt that stays open), the program goes on answering.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "testing/product_server.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qmdesktop::DesktopAccessibility;
using qmdesktop::eventually;
using qmdesktop::readFile;
using qmdesktop::runTool;
using qmdesktop::sessionVariable;

constexpr const char* kApp = "Quillmate";
constexpr const char* kWebBase = "https://web.quillmate.test";

// The session bus finds its services in $XDG_DATA_DIRS/dbus-1/services, the
// first folder that names a service first. A folder put before the
// system's, naming a secret service that cannot start, gives a desktop whose
// secret service is missing; everything else (the accessibility bus, the
// window manager's theme) still comes from the system's folders.
class WithoutSecretService {
 public:
  WithoutSecretService() {
    fs::create_directories(dir / "dbus-1" / "services");
    std::ofstream(dir / "dbus-1" / "services" / "org.freedesktop.secrets.service")
        << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n";
    const char* old = std::getenv("XDG_DATA_DIRS");
    if (old) saved_ = old;
    const std::string system = old && *old ? old : "/usr/local/share:/usr/share";
    ::setenv("XDG_DATA_DIRS", (dir.path().string() + ":" + system).c_str(), 1);
  }
  ~WithoutSecretService() {
    if (saved_) {
      ::setenv("XDG_DATA_DIRS", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_DIRS");
    }
  }

 private:
  qmtest::TempDir dir;
  std::optional<std::string> saved_;
};

class SignInDesktop : public ::testing::Test {
 protected:
  // The desktop's browser, in the session's own folders: records each
  // address it is given.
  void installStandInBrowser(const qmtest::DesktopSession& session) {
    const auto browser = scratch.write("browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + opened.string() + "\"\n");
    fs::permissions(browser, fs::perms::owner_all);
    qmdesktop::makeDefaultBrowser(session, browser);
  }

  std::map<std::string, std::string> environment() const {
    return {{"QT_QPA_PLATFORM", "xcb"},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
            {"QM_API_BASE_URL", server.baseUrl()},
            {"QM_WEB_BASE_URL", kWebBase}};
  }

  // Presses "Sign in" on the account page, reads the login page the browser
  // was sent to, and answers it as the web site does: through the desktop's
  // opener, with the address of the scheme.
  void signInThroughTheBrowser(const qmtest::DesktopSession& session) {
    AtspiAccessible* button = nullptr;
    ASSERT_TRUE(eventually([&] { return (button = a11y->find(kApp, ATSPI_ROLE_PUSH_BUTTON, "Sign in")) != nullptr; }))
        << readFile(log) << a11y->dump(kApp);
    EXPECT_TRUE(DesktopAccessibility::press(button));
    g_object_unref(button);
    ASSERT_TRUE(eventually([&] { return readFile(opened).find(std::string(kWebBase) + "/login?") == 0; }))
        << readFile(opened) << readFile(log);
    std::string page = readFile(opened);
    page = page.substr(0, page.find('\n'));
    const std::string callback = server.approve(page);
    std::map<std::string, std::string> env;
    for (const auto& [key, value] : session.environment()) env[key] = value;
    const auto handed = runTool("/usr/bin/xdg-open", {callback}, env, 60s);
    EXPECT_TRUE(handed.succeeded()) << handed.describeStatus() << handed.standardError;
  }

  fs::path dailyLog(const qmtest::DesktopSession& session) const {
    const fs::path logs = fs::path(sessionVariable(session, "XDG_STATE_HOME")) / "Quillmate" / "Logs";
    if (!fs::exists(logs)) return {};
    for (const auto& entry : fs::directory_iterator(logs)) return entry.path();
    return {};
  }

  bool showing(AtspiRole role, const std::string& name, std::chrono::milliseconds limit = qmtest::kStepLimit) {
    return eventually([&] { return a11y->shows(kApp, role, name); }, limit);
  }

  // The desktop, and then the test's own connection to its accessibility
  // bus (which exists only once the desktop runs).
  qmtest::DesktopSession& startDesktop(qmtest::DesktopSession::Options options) {
    session_.emplace(std::move(options));
    a11y.emplace();
    return *session_;
  }

  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  fs::path log = scratch / "quillmate.log";
  fs::path opened = scratch / "opened";
  std::optional<qmtest::DesktopSession> session_;
  std::optional<DesktopAccessibility> a11y;
};

TEST_F(SignInDesktop, WithoutASecretServiceTheSignInIsNotKeptAndTheUserIsToldWhy) {
  WithoutSecretService noSecrets;
  auto& session = startDesktop({.accessibility = true, .trayHost = true, .privateHome = true});
  installStandInBrowser(session);
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment(), log);

  signInThroughTheBrowser(session);
  // The scheme's handler that the program registered took the address to it.
  ASSERT_TRUE(eventually([&] { return readFile(log).find("✅ OAuth success, signing in user: ada@example.com") !=
                                      std::string::npos; }))
      << readFile(log);
  EXPECT_NE(readFile(log).find("🔗 Registered " + std::string(QUILLMATE_PROGRAM)), std::string::npos) << readFile(log);

  // The alert names the failure; the daily log keeps it.
  ASSERT_TRUE(showing(ATSPI_ROLE_INVALID, "Sign-in not kept")) << readFile(log) << a11y->dump(kApp);
  EXPECT_TRUE(eventually([&] {
    return readFile(dailyLog(session)).find("[ERROR] ❌ Could not store the access token in the secret store: The "
                                            "secret service is not available") != std::string::npos;
  })) << readFile(dailyLog(session));
  // Signed out: the account page offers the sign-in again, nothing of the
  // user is kept, and no token was written anywhere else.
  runTool("/usr/bin/xdotool", {"key", "Return"});
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Sign in")) << a11y->dump(kApp);
  const fs::path settings = fs::path(sessionVariable(session, "XDG_CONFIG_HOME")) / "quillmate" / "settings.json";
  const auto stored = nlohmann::json::parse(readFile(settings), nullptr, false);
  EXPECT_FALSE(stored.is_object() && stored.contains("settings.userData") && !stored["settings.userData"].is_null())
      << readFile(settings);
  EXPECT_EQ(readFile(settings).find("settings.accessToken"), std::string::npos) << readFile(settings);
}

TEST_F(SignInDesktop, AnOpenKeyringPromptLeavesTheProgramAnswering) {
  // No keyring of the session's own: the desktop starts the secret service
  // on demand, which first asks the user for a password for a new keyring.
  auto& session = startDesktop({.accessibility = true, .trayHost = true, .privateHome = true});
  installStandInBrowser(session);
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment(), log);

  signInThroughTheBrowser(session);
  ASSERT_TRUE(eventually([&] { return readFile(log).find("✅ OAuth success") != std::string::npos; }))
      << readFile(log);
  // The keyring's prompt is on the screen and stays there.
  ASSERT_TRUE(eventually([&] {
    return !runTool("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "gcr-prompter"}).standardOutput.empty();
  })) << readFile(log);

  // Meanwhile the program answers: a second start hands its address over
  // (the main queue acknowledges it) ...
  std::map<std::string, std::string> env = environment();
  for (const auto& [key, value] : session.environment()) env.emplace(key, value);
  auto second = runTool(QUILLMATE_PROGRAM, {"quillmate://refresh-account"}, env);
  EXPECT_TRUE(second.succeeded()) << second.describeStatus() << second.standardError;
  EXPECT_NE(second.standardOutput.find("Handed over to the running Quillmate"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return readFile(log).find("✅ Processing refresh-account request") != std::string::npos; }))
      << readFile(log);

  // ... and its windows answer: the settings window turns to another page.
  // (The prompt holds the keyboard, as the desktop's system prompts do, so
  // no program's menu can open meanwhile, this one's tray menu included.)
  AtspiAccessible* modes = nullptr;
  ASSERT_TRUE(eventually([&] { return (modes = a11y->find(kApp, ATSPI_ROLE_PAGE_TAB, "Modes")) != nullptr; }))
      << a11y->dump(kApp);
  EXPECT_TRUE(DesktopAccessibility::press(modes));
  g_object_unref(modes);
  EXPECT_TRUE(showing(ATSPI_ROLE_RADIO_BUTTON, "Note")) << readFile(log) << a11y->dump(kApp);
  // The prompt is still waiting for its answer.
  EXPECT_FALSE(
      runTool("/usr/bin/xdotool", {"search", "--onlyvisible", "--class", "gcr-prompter"}).standardOutput.empty());
}

}  // namespace
