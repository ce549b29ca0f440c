// The login view in the signed-out settings window, and the tray icon's
// development badge.

#include "quill/interface/login_view.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include "../../account/tests/account_fixture.h"
#include "quill/interface/settings_window_controller.h"
#include "quill/interface/tray_icon_image.h"

namespace quill::test {
namespace {

class LoginViewTest : public AccountTest {
 protected:
  LoginView* loginView(AppState& state) {
    auto* controller = settingsWindow(state);
    return controller ? controller->window()->findChild<LoginView*>() : nullptr;
  }
  int screensViewed() const {
    const auto names = client->captured();
    return static_cast<int>(std::count(names.begin(), names.end(), "Login Screen Viewed"));
  }
};

TEST_F(LoginViewTest, ItsButtonsOpenTheLoginAndSignUpPages) {
  auto state = makeState();
  LoginView* view = loginView(*state);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->signInButton()->text(), "Sign in");
  EXPECT_EQ(view->createAccountButton()->text(), "Create account");
  client->events.clear();

  QTest::mouseClick(view->signInButton(), Qt::LeftButton);
  QTest::mouseClick(view->createAccountButton(), Qt::LeftButton);
  const auto opened = desktop.openedURLs();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].starts_with(std::string(kWebBase) + "/login?from=macosapp&"));
  EXPECT_TRUE(opened[1].starts_with(std::string(kWebBase) + "/signup?from=macosapp&"));
  EXPECT_EQ(client->captured(), std::vector<std::string>{"Sign In Clicked"});
}

TEST_F(LoginViewTest, EachShowingSendsLoginScreenViewedAndASignedInUserSeesThePages) {
  auto state = makeState();
  EXPECT_EQ(screensViewed(), 1);
  settingsWindow(*state)->close();
  state->openSettings(SettingsPage::account);
  EXPECT_EQ(screensViewed(), 2);

  state->setUser(UserResponse{"u1", "ada@example.com"});
  state->openSettings(SettingsPage::account);
  EXPECT_EQ(loginView(*state), nullptr);
  EXPECT_EQ(screensViewed(), 2);
}

TEST(MenuBarIconTest, OnlyDevelopmentCarriesTheOrangeBadge) {
  auto orangePixels = [](bool development) {
    const QImage image = trayIconImage(development).pixmap(64, 64).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() > 128 && c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80) ++count;
      }
    }
    return count;
  };
  EXPECT_EQ(orangePixels(false), 0);
  EXPECT_GT(orangePixels(true), 20);
}

}  // namespace
}  // namespace quill::test
