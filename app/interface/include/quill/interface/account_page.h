#pragma once
// AccountPage: who is signed in, with "Sign Out", and the time saved by
// dictating. Empty while no user is signed in (the window then shows the
// sign-in view). Follows the state's user and word count. Main thread only.

#include <QWidget>

class QPushButton;

namespace quill {

class AppState;
class ElidedLabel;
class TimeSavedView;

class AccountPage : public QWidget {
  Q_OBJECT

 public:
  explicit AccountPage(AppState& state, QWidget* parent = nullptr);

  ElidedLabel* emailLabel() const { return email_; }
  QPushButton* signOutButton() const { return signOut_; }
  TimeSavedView* timeSaved() const { return timeSaved_; }

 private:
  void refresh();

  AppState& state_;
  QWidget* content_ = nullptr;
  ElidedLabel* email_ = nullptr;
  QPushButton* signOut_ = nullptr;
  TimeSavedView* timeSaved_ = nullptr;
};

}  // namespace quill
