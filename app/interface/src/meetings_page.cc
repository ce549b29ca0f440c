#include "quill/interface/meetings_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "quill/core/app_state.h"
#include "quill/interface/section_header.h"
#include "quill/interface/setting_toggle.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/status_dot.h"
#include "quill/interface/status_panel.h"

namespace quill {

MeetingsPage::MeetingsPage(AppState& state, std::function<std::optional<MeetingRecorderStatus>()> recorder,
                           QWidget* parent)
    : QWidget(parent), state_(state), recorder_(std::move(recorder)) {
  setMaximumWidth(600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* recording = new StatusPanel(8, this);
  auto* header = new SectionHeader("person.2.wave.2.fill", Accent::teal, QStringLiteral("Meeting Recording"), recording);
  dot_ = new StatusDot(false, header);
  header->addTrailing(dot_);
  recording->content()->addWidget(header);
  auto* toggles = new QVBoxLayout();
  toggles->setSpacing(16);
  record_ = new SettingToggle(QStringLiteral("Record meetings"),
                              QStringLiteral("Detects Zoom, Google Meet, Microsoft Teams and Slack calls, and captures "
                                             "both sides of the conversation with speaker names."),
                              recording);
  notify_ = new SettingToggle(QStringLiteral("Notify me when a meeting is detected"),
                              QStringLiteral("Quillmate never starts recording on its own \u2014 you always choose."),
                              recording);
  toggles->addWidget(record_);
  toggles->addWidget(notify_);
  recording->content()->addLayout(toggles);
  layout->addWidget(recording);

  privacy_ = new StatusPanel(8, this);
  auto* privacy = static_cast<StatusPanel*>(privacy_);
  privacy->content()->addWidget(
      new SectionHeader("lock.shield.fill", Accent::orange, QStringLiteral("Where meeting audio goes"), privacy));
  privacy->content()->addWidget(captionLabel(
      QStringLiteral("Unlike dictation, meeting recordings are streamed to our recording provider while the call is "
                     "happening, and transcribed there. Audio is deleted after 7 days; the transcript stays in your "
                     "Quillmate account."),
      privacy));
  privacy->content()->addWidget(
      captionLabel(QStringLiteral("Everyone on the call should know they are being recorded."), privacy));
  layout->addWidget(privacy_);

  auto* lastError = new StatusPanel(8, this);
  lastError_ = lastError;
  lastError->content()->addWidget(
      new SectionHeader("exclamationmark.triangle.fill", Accent::yellow, QStringLiteral("Last error"), lastError));
  lastErrorText_ = captionLabel(QString(), lastError);
  lastErrorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lastError->content()->addWidget(lastErrorText_);
  layout->addWidget(lastError_);

  connect(record_, &SettingToggle::toggled, this, [this](bool on) { state_.setMeetingRecordingEnabled(on); });
  connect(notify_, &SettingToggle::toggled, this, [this](bool on) { state_.setNotifyOnMeetingDetected(on); });
  connect(&state_, &AppState::meetingRecordingEnabledChanged, this, &MeetingsPage::refresh);
  connect(&state_, &AppState::notifyOnMeetingDetectedChanged, this, &MeetingsPage::refresh);
  connect(&state_, &AppState::meetingRecordingChanged, this, &MeetingsPage::refresh);
  refresh();
}

void MeetingsPage::refresh() {
  const bool enabled = state_.meetingRecordingEnabled();
  record_->setChecked(enabled);
  notify_->setChecked(state_.notifyOnMeetingDetected());
  notify_->setEnabled(enabled);
  privacy_->setVisible(enabled);
  const std::optional<MeetingRecorderStatus> recorder = recorder_ ? recorder_() : std::nullopt;
  dot_->setVisible(recorder.has_value());
  if (recorder) dot_->setActive(recorder->isAvailable);
  const bool showError = recorder && recorder->lastError;
  lastError_->setVisible(showError);
  lastErrorText_->setText(showError ? fromStd(*recorder->lastError) : QString());
}

}  // namespace quill
