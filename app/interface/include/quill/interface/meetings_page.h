#pragma once
// MeetingsPage: meeting recording on or off, whether a detected meeting
// raises a notification (only while recording is on), where meeting audio
// goes (while on), the recorder's readiness (while one exists) and its last
// error (while it has one). Follows the state's settings and its meeting
// recording set-up. Main thread only.

#include <QWidget>

#include "quill/interface/settings_services.h"

class QLabel;

namespace quill {

class AppState;
class SettingToggle;
class StatusDot;

class MeetingsPage : public QWidget {
  Q_OBJECT

 public:
  MeetingsPage(AppState& state, std::function<std::optional<MeetingRecorderStatus>()> recorder,
               QWidget* parent = nullptr);

  SettingToggle* recordToggle() const { return record_; }
  SettingToggle* notifyToggle() const { return notify_; }
  StatusDot* statusDot() const { return dot_; }
  QWidget* privacySection() const { return privacy_; }
  QWidget* lastErrorSection() const { return lastError_; }
  QLabel* lastErrorText() const { return lastErrorText_; }

 public slots:
  // Reads the settings and the recorder's status again.
  void refresh();

 private:
  AppState& state_;
  std::function<std::optional<MeetingRecorderStatus>()> recorder_;
  SettingToggle* record_ = nullptr;
  SettingToggle* notify_ = nullptr;
  StatusDot* dot_ = nullptr;
  QWidget* privacy_ = nullptr;
  QWidget* lastError_ = nullptr;
  QLabel* lastErrorText_ = nullptr;
};

}  // namespace quill
