// The whole sign-in in the running application: the login view's button
// opens the browser, the web site's redirect reaches the application
// through its instance socket (as a second start hands it over), and the
// tokens and the user arrive from the loopback product server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <future>
#include <map>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "quill/interface/login_view.h"
#include "quill/core/app_state.h"
#include "quill/application/application.h"
#include "quill/core/instance_channel.h"
#include "quill/core/settings_keys.h"
#include "testing/product_server.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

LoginView* shownLoginView() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    if (auto* view = window->findChild<LoginView*>()) return view;
  }
  return nullptr;
}

TEST(SignInApplicationTest, SignInThroughTheBrowserAndTheUrlHandOver) {
  qmtest::TempDir dir;
  qmtest::ProductServer server;
  auto sim = platform::sim::create();
  const std::map<std::string, std::string, std::less<>> variables{
      {"QM_API_BASE_URL", server.baseUrl()},
      {"QM_WEB_BASE_URL", "https://web.quillmate.test"},
      {"XDG_STATE_HOME", (dir / "state").string()},
      {"HOME", dir.path().string()}};
  auto environment = [&variables](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional(it->second);
  };
  std::filesystem::create_directory(dir / "run");
  Application app({.platform = sim.platform, .environment = environment, .runtimeDir = dir / "run"});
  ASSERT_TRUE(app.start(std::nullopt));

  // The sign-in shows once the secret store answered that no token is kept.
  LoginView* view = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (view = shownLoginView()) != nullptr; }, 60000));
  QTest::mouseClick(view->signInButton(), Qt::LeftButton);
  const auto opened = sim.desktop->openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  const std::string callback = server.approve(opened[0]);

  // The second start waits for the answer while the application serves it.
  auto handedOver = std::async(std::launch::async, [&] {
    return InstanceChannel::handOver(dir / "run" / InstanceChannel::kSocketName, callback);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              10000));
  ASSERT_EQ(handedOver.get().outcome, InstanceChannel::HandOver::Outcome::accepted);
  AppState& state = *app.state();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.user() && state.lifetimeWordsUsed(); }, 10000));

  EXPECT_EQ(state.user(), (UserResponse{"user-1", "ada@example.com"}));
  EXPECT_EQ(state.lifetimeWordsUsed(), 1200);
  // Written by the secrets' own thread.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return sim.desktop->secret(keys::kAccessTokenSecret) && sim.desktop->secret(keys::kRefreshTokenSecret); },
      10000));
  const auto accessToken = sim.desktop->secret(keys::kAccessTokenSecret);
  const auto refreshToken = sim.desktop->secret(keys::kRefreshTokenSecret);
  ASSERT_TRUE(accessToken && refreshToken);
  EXPECT_EQ(state.accessToken(), accessToken);
  EXPECT_TRUE(server.isValidAccessToken(*accessToken));
  EXPECT_FALSE(state.oauthState());
  EXPECT_EQ(shownLoginView(), nullptr);  // the settings window now shows the account

  // The system log saw the callback, redacted, and never a secret.
  const auto code = callback.substr(callback.find("code=") + 5, callback.find('&') - callback.find("code=") - 5);
  const auto pageState = callback.substr(callback.find("state=") + 6);
  bool sawCallback = false;
  for (const auto& line : sim.desktop->logLines()) {
    sawCallback |= line.message.find("quillmate://oauth-callback?code=<redacted>&state=<redacted>") != std::string::npos;
    for (const std::string& secret : {code, pageState, *accessToken, *refreshToken}) {
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    }
  }
  EXPECT_TRUE(sawCallback);
  app.shutdown();
}

}  // namespace
}  // namespace quill
