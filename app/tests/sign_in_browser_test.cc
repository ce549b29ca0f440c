// The whole sign-in road as a new user meets it, with Debian's Chromium as
// the desktop's browser (set as the default in the session's own
// XDG_DATA_HOME and XDG_CONFIG_HOME): the real quillmate, pointed at the
// loopback product server and its web pages, opens the login page when
// "Sign in" is pressed (through AT-SPI); the page sends the browser on to
// the "quillmate" scheme; the browser's question whether to open it is
// answered by pressing its button; the desktop's opener hands the address to the
// handler the program registered itself. Then the Account page shows the
// e-mail, the tokens are in the secret service, and a new start of the
// program is still signed in. Once from the build tree, once from an
// installation made with cmake --install.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/percent_encoding.h"
#include "desktop_accessibility.h"
#include "desktop_support.h"
#include "platform/native/libsecret_store.h"
#include "testing/chromium_browser.h"
#include "testing/product_server.h"
#include "testing/temp_dir.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qmdesktop::DesktopAccessibility;
using qmdesktop::eventually;
using qmdesktop::readFile;
using qmdesktop::runTool;
using qmdesktop::sessionVariable;

constexpr const char* kApp = "Quillmate";

// `word` as one word of a shell command.
std::string shellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class SignInBrowser : public ::testing::Test {
 protected:
  SignInBrowser() {
    // The web site's login page: the user is signed in at once and the
    // browser sent on to the application's address.
    server.server().get("/login", [this](const qmtest::ReceivedRequest& request, qmtest::ServerResponse& response) {
      std::string page = server.baseUrl() + "/login?";
      for (const auto& [key, value] : request.query) page += key + "=" + base::percentEncode(value) + "&";
      response.redirect(server.approve(page));
    });
  }

  // Chromium is the session's browser, with a profile of the test's own.
  void makeChromiumTheBrowser() {
    std::string command = "#!/bin/sh\nexec " + shellWord(qmtest::kChromiumProgram);
    for (const auto& argument : qmtest::chromiumArguments({.userDataDir = scratch / "chromium"})) {
      command += " " + shellWord(argument);
    }
    const auto browser = scratch.write("chromium", command + " \"$@\"\n");
    fs::permissions(browser, fs::perms::owner_all);
    qmdesktop::makeDefaultBrowser(session, browser);
  }

  std::map<std::string, std::string> environment() const {
    return {{"QT_QPA_PLATFORM", "xcb"},
            {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
            {"QM_API_BASE_URL", server.baseUrl()},
            {"QM_WEB_BASE_URL", server.baseUrl()}};
  }

  bool showing(AtspiRole role, const std::string& name, std::chrono::milliseconds limit = qmtest::kStepLimit) {
    return eventually([&] { return a11y.shows(kApp, role, name); }, limit);
  }

  // The browser's question before it hands an address to another program,
  // answered by pressing its "Open" button as a screen reader user does: keys
  // sent on a loaded desktop can reach the dialog late, after a Tab too many,
  // and press its other button. Answered once the question has gone; a press
  // the browser has not acted on within a few seconds is repeated.
  bool answerTheBrowsersQuestion() {
    std::optional<std::chrono::steady_clock::time_point> pressedAt;
    return eventually([&] {
      AtspiAccessible* open = nullptr;
      for (const char* name : {"Open xdg-open", "Open Quillmate", "Open link", "Open"}) {
        if ((open = a11y.find("Chromium", ATSPI_ROLE_PUSH_BUTTON, name))) break;
      }
      if (!open) return pressedAt.has_value();
      const auto now = std::chrono::steady_clock::now();
      if (!pressedAt || now - *pressedAt > std::chrono::seconds(5)) {
        if (DesktopAccessibility::press(open)) pressedAt = now;
      }
      g_object_unref(open);
      return false;
    });
  }

  void signInRoad(const fs::path& program) {
    makeChromiumTheBrowser();
    const fs::path log = scratch / "quillmate.log";
    {
      qmtest::SpawnedProgram quillmate(session, program.string(), {}, environment(), log);
      AtspiAccessible* signIn = nullptr;
      ASSERT_TRUE(eventually([&] { return (signIn = a11y.find(kApp, ATSPI_ROLE_PUSH_BUTTON, "Sign in")) != nullptr; }))
          << readFile(log);
      EXPECT_TRUE(DesktopAccessibility::press(signIn));
      g_object_unref(signIn);
      ASSERT_TRUE(eventually([&] { return server.server().requestCount() > 0; })) << readFile(log);
      ASSERT_TRUE(answerTheBrowsersQuestion()) << readFile(log) << a11y.dump("Chromium");

      // Signed in: the Account page shows the e-mail, the secret service
      // holds the tokens.
      ASSERT_TRUE(showing(ATSPI_ROLE_FILLER, "ada@example.com")) << readFile(log) << a11y.dump(kApp);
      EXPECT_NE(readFile(log).find("🔗 Registered " + program.string()), std::string::npos) << readFile(log);
      platform::native::LibsecretStore secrets("quillmate");
      std::optional<std::string> access;
      EXPECT_TRUE(eventually([&] {
        auto read = secrets.read("accessToken");
        access = read.ok() ? read.value() : std::nullopt;
        return access.has_value();
      }));
      EXPECT_TRUE(access && server.isValidAccessToken(*access));
      auto refresh = secrets.read("refreshToken");
      EXPECT_TRUE(refresh.ok() && refresh.value());
      // No process of the session was given the token on its command line.
      if (access) {
        EXPECT_EQ(runTool("/usr/bin/pgrep", {"-f", *access}).standardOutput, "");
      }
    }

    // A new start is still signed in: the account page (asked for by the
    // desktop's address) shows the e-mail, not the sign-in.
    const fs::path again = scratch / "again.log";
    qmtest::SpawnedProgram quillmate(session, program.string(), {}, environment(), again);
    ASSERT_TRUE(eventually([&] { return readFile(again).find("Application Did Finish Launching") != std::string::npos; }))
        << readFile(again);
    std::map<std::string, std::string> env = environment();
    for (const auto& [key, value] : session.environment()) env.emplace(key, value);
    EXPECT_TRUE(runTool("/usr/bin/xdg-open", {"quillmate://refresh-account"}, env, 60s).succeeded());
    EXPECT_TRUE(showing(ATSPI_ROLE_FILLER, "ada@example.com")) << readFile(again) << a11y.dump(kApp);
    EXPECT_FALSE(a11y.shows(kApp, ATSPI_ROLE_PUSH_BUTTON, "Sign in"));
    EXPECT_NE(readFile(again).find("addresses already open " + program.string()), std::string::npos)
        << readFile(again);
  }

  qmtest::DesktopSession session{{.accessibility = true, .privateHome = true, .secretService = true}};
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  DesktopAccessibility a11y;
};

TEST_F(SignInBrowser, FromTheBuildTree) { signInRoad(QUILLMATE_PROGRAM); }

TEST_F(SignInBrowser, FromAnInstallation) {
  const fs::path prefix = scratch / "prefix";
  const auto installed = runTool("/usr/bin/cmake", {"--install", QUILLMATE_BUILD_DIR, "--prefix", prefix.string()},
                                 {}, 120s);
  ASSERT_TRUE(installed.succeeded()) << installed.standardOutput << installed.standardError;
  // The installed entry names the installed program.
  EXPECT_NE(readFile(prefix / "share/applications/quillmate.desktop").find("Exec=" + (prefix / "bin/quillmate").string() + " %u"),
            std::string::npos)
      << readFile(prefix / "share/applications/quillmate.desktop");
  signInRoad(prefix / "bin" / "quillmate");
}

}  // namespace
