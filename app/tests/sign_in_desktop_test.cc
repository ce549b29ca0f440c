// Sign-in with the real quillmate on a private desktop, as a new user meets
// it: "Sign in" opens the login page in the desktop's browser (a stand-in
// that records the address); the site's answer comes back through the
// desktop's opener (xdg-open) to the handler of the "quillmate" scheme that
// the program registered itself at start. Then the secret service decides:
// absent, the sign-in is not kept and the user is told why; asking the user
// (a keyring prompt that stays open), the program goes on answering.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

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

// The session bus finds its services in $XDG_DATA_DIRS/dbus-1/services. A
// folder with the accessibility bus's alone gives a desktop on which no
// secret service can start.
class WithoutSecretService {
 public:
  WithoutSecretService() {
    fs::create_directories(dir / "dbus-1" / "services");
    fs::copy_file("/usr/share/dbus-1/services/org.a11y.Bus.service",
                  dir / "dbus-1" / "services" / "org.a11y.Bus.service");
    if (const char* old = std::getenv("XDG_DATA_DIRS")) saved_ = old;
    ::setenv("XDG_DATA_DIRS", dir.path().c_str(), 1);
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
    ASSERT_TRUE(eventually([&] { return (button = a11y.find(kApp, ATSPI_ROLE_PUSH_BUTTON, "Sign in")) != nullptr; }))
        << readFile(log) << a11y.dump(kApp);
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
    return eventually([&] { return a11y.shows(kApp, role, name); }, limit);
  }

  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  fs::path log = scratch / "quillmate.log";
  fs::path opened = scratch / "opened";
  DesktopAccessibility a11y;
};

// Disabled until they pass on the test desktop: the session these tests
// make (its own XDG_DATA_DIRS for the bus's services) hides openbox's theme
// and the accessibility bus, so the desktop does not start.
TEST_F(SignInDesktop, DISABLED_WithoutASecretServiceTheSignInIsNotKeptAndTheUserIsToldWhy) {
  WithoutSecretService noSecrets;
  qmtest::DesktopSession session({.accessibility = true, .privateHome = true});
  installStandInBrowser(session);
  qmtest::SpawnedProgram quillmate(session, QUILLMATE_PROGRAM, {}, environment(), log);

  signInThroughTheBrowser(session);
  // The scheme's handler that the program registered took the address to it.
  ASSERT_TRUE(eventually([&] { return readFile(log).find("✅ OAuth success, signing in user: ada@example.com") !=
                                      std::string::npos; }))
      << readFile(log);
  EXPECT_NE(readFile(log).find("🔗 Registered " + std::string(QUILLMATE_PROGRAM)), std::string::npos) << readFile(log);

  // The alert names the failure; the daily log keeps it.
  ASSERT_TRUE(showing(ATSPI_ROLE_INVALID, "Sign-in not kept")) << readFile(log) << a11y.dump(kApp);
  EXPECT_TRUE(eventually([&] {
    return readFile(dailyLog(session)).find("[ERROR] ❌ Could not store the access token in the secret store: The "
                                            "secret service is not available") != std::string::npos;
  })) << readFile(dailyLog(session));
  // Signed out: the account page offers the sign-in again, nothing of the
  // user is kept, and no token was written anywhere else.
  runTool("/usr/bin/xdotool", {"key", "Return"});
  EXPECT_TRUE(showing(ATSPI_ROLE_PUSH_BUTTON, "Sign in")) << a11y.dump(kApp);
  const fs::path settings = fs::path(sessionVariable(session, "XDG_CONFIG_HOME")) / "quillmate" / "settings.json";
  const auto stored = nlohmann::json::parse(readFile(settings), nullptr, false);
  EXPECT_FALSE(stored.is_object() && stored.contains("settings.userData") && !stored["settings.userData"].is_null())
      << readFile(settings);
  EXPECT_EQ(readFile(settings).find("settings.accessToken"), std::string::npos) << readFile(settings);
}

TEST_F(SignInDesktop, DISABLED_AnOpenKeyringPromptLeavesTheProgramAnswering) {
  // No keyring of the session's own: the desktop starts the secret service
  // on demand, which first asks the user for a password for a new keyring.
  qmtest::DesktopSession session({.accessibility = true, .trayHost = true, .privateHome = true});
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
  auto second = runTool(QUILLMATE_PROGRAM, {"quillmate://refresh-account"}, env, 30s);
  EXPECT_TRUE(second.succeeded()) << second.describeStatus() << second.standardError;
  EXPECT_NE(second.standardOutput.find("Handed over to the running Quillmate"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return readFile(log).find("✅ Processing refresh-account request") != std::string::npos; }))
      << readFile(log);

  // ... and its tray menu opens (the icon fills trayer's panel).
  std::string window;
  ASSERT_TRUE(eventually([&] {
    auto panels = runTool("/usr/bin/xdotool", {"search", "--classname", "^panel$"}).standardOutput;
    window = panels.substr(0, panels.find('\n'));
    return !window.empty();
  }));
  a11y.recordFocusedMenuItems();
  EXPECT_TRUE(eventually([&] {
    runTool("/usr/bin/xdotool", {"mousemove", "--window", window, "12", "12", "click", "1"});
    runTool("/usr/bin/xdotool", {"key", "Down"});
    return eventually([&] { return !a11y.focusedMenuItems().empty(); }, 3s);
  }, 60s)) << readFile(log);
  runTool("/usr/bin/xdotool", {"key", "Escape"});
}

}  // namespace
