#pragma once
// LoginView: what a signed-out user sees in the settings window: the login
// artwork and the two ways into the account service, "Sign in" and
// "Create account", both through the browser. Each time it is put on screen
// it sends "Login Screen Viewed". Holds no state of its own; main thread.

#include <QWidget>

class QPushButton;

namespace quill {

class AppState;

class LoginView : public QWidget {
  Q_OBJECT

 public:
  explicit LoginView(AppState& state, QWidget* parent = nullptr);

  QPushButton* signInButton() const { return signIn_; }
  QPushButton* createAccountButton() const { return createAccount_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppState& state_;
  QPushButton* signIn_ = nullptr;
  QPushButton* createAccount_ = nullptr;
};

}  // namespace quill
