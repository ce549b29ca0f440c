#include "quill/interface/permissions_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/hot_keys.h"
#include "platform/workspace.h"
#include "quill/account/permission_service.h"
#include "quill/core/app_state.h"
#include "quill/interface/help_line.h"
#include "quill/interface/permission_row.h"
#include "quill/interface/section_header.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_sidebar.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/shortcut_key_caps.h"
#include "quill/interface/status_panel.h"

namespace quill {

namespace {

// Under the screen-recording row while the desktop's consent is missing.
constexpr const char* kScreenRecordingHint =
    "\u26A0\uFE0F The desktop asks when a meeting recording starts \u2014 allow sharing in its "
    "screen-sharing dialog, which may remember your choice";

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette palette = line->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 30));
  line->setPalette(palette);
  return line;
}

QLabel* hint(const QString& text, QWidget* parent) {
  QLabel* label = weightedLabel(text, QFont::Medium, parent);
  label->setFont([&] {
    QFont font = captionFont(label->font());
    font.setWeight(QFont::Medium);
    return font;
  }());
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, accentColor(Accent::orange, palette));
  label->setPalette(palette);
  return label;
}

}  // namespace

std::string PermissionsPage::helpPageURL(const std::string& webBaseURL) { return webBaseURL + "/install-help"; }

PermissionsPage::PermissionsPage(AppState& state, const SettingsServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
  setMaximumWidth(600);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* panel = new StatusPanel(16, this);
  panel->content()->addWidget(
      new SectionHeader("lock.shield.fill", Accent::orange, QStringLiteral("Permissions"), panel));
  // This desktop has no settings pane to send the user to; asking again is
  // what grants a refused permission here (it switches the facility on where
  // that can be done, and looks for it again).
  auto requestMicrophone = [this] { state_.requestMicrophoneAccess(); };
  auto requestAccessibility = [this] { state_.openAccessibilitySettings(); };
  microphone_ = new PermissionRow({QStringLiteral("Microphone"),
                                   QStringLiteral("Required to record your voice for dictation"), requestMicrophone,
                                   requestMicrophone},
                                  state_.microphonePermissionStatus(), panel);
  panel->content()->addWidget(microphone_);
  panel->content()->addWidget(divider(panel));
  auto* accessibilityColumn = new QVBoxLayout();
  accessibilityColumn->setSpacing(4);
  accessibility_ = new PermissionRow({QStringLiteral("Accessibility"),
                                      QStringLiteral("Required to insert text into other applications"),
                                      requestAccessibility, requestAccessibility},
                                     state_.accessibilityPermissionStatus(), panel);
  accessibilityHint_ =
      hint(QStringLiteral("\u26A0\uFE0F Ensure the desktop's accessibility support is switched on"), panel);
  accessibilityColumn->addWidget(accessibility_);
  accessibilityColumn->addWidget(accessibilityHint_);
  panel->content()->addLayout(accessibilityColumn);
  if (state_.supportsMeetingRecording()) {
    panel->content()->addWidget(divider(panel));
    auto* screenColumn = new QVBoxLayout();
    screenColumn->setSpacing(4);
    auto request = [this] { requestScreenRecording(); };
    screenRecording_ = new PermissionRow(
        {QStringLiteral("Screen Recording"),
         QStringLiteral("Required to capture meeting audio. Only used while you are recording a meeting."), request,
         request, services_.screenRecordingNeedsPermission},
        state_.screenRecordingPermissionStatus(), panel);
    // Shown only where the desktop asks for consent (the screen-cast
    // portal of a Wayland session); an X11 desktop asks nothing.
    screenRecordingHint_ = hint(QString::fromUtf8(kScreenRecordingHint), panel);
    screenColumn->addWidget(screenRecording_);
    screenColumn->addWidget(screenRecordingHint_);
    panel->content()->addLayout(screenColumn);
  }
  layout->addWidget(panel);

  ready_ = new StatusPanel(8, this);
  layout->addWidget(ready_);
  help_ = new HelpLine(this);
  layout->addWidget(help_);
  connect(help_, &HelpLine::activated, this, &PermissionsPage::openHelpPage);

  connect(&state_, &AppState::permissionStatusesChanged, this, &PermissionsPage::refresh);
  connect(&state_, &AppState::registeredShortcutChanged, this, &PermissionsPage::rebuildReadyPanel);
  rebuildReadyPanel();
  refresh();
}

void PermissionsPage::refresh() {
  microphone_->setStatus(state_.microphonePermissionStatus());
  accessibility_->setStatus(state_.accessibilityPermissionStatus());
  accessibilityHint_->setVisible(state_.accessibilityPermissionStatus() != PermissionStatus::authorized);
  if (screenRecording_) {
    screenRecording_->setStatus(state_.screenRecordingPermissionStatus());
    screenRecordingHint_->setVisible(services_.screenRecordingNeedsPermission &&
                                     state_.screenRecordingPermissionStatus() != PermissionStatus::authorized);
  }
  const bool granted = requiredPermissionsGranted(state_);
  ready_->setVisible(granted);
  help_->setVisible(!granted);
}

void PermissionsPage::rebuildReadyPanel() {
  auto* panel = static_cast<StatusPanel*>(ready_);
  while (QLayoutItem* item = panel->content()->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  panel->content()->addWidget(
      new SectionHeader("checkmark.circle.fill", Accent::green, QStringLiteral("All Set!"), panel));
  auto* guide = new QWidget(panel);
  auto* column = new QVBoxLayout(guide);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(secondaryLabel(QStringLiteral("Quillmate is ready to use:"), guide));
  column->addWidget(secondaryLabel(QStringLiteral("1. Click into any text field where you want to dictate"), guide));
  const platform::HotKeyRegistration* shortcut = state_.registeredShortcut();
  for (const auto& [lead, tail] : {std::pair{"2. Press", "to start recording"},
                                   std::pair{"3. Press", "again when you're done"}}) {
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    row->addWidget(secondaryLabel(QString::fromUtf8(lead), guide));
    if (shortcut) {
      row->addWidget(new ShortcutKeyCaps(shortcut->combination(), guide));
    } else {
      row->addWidget(weightedLabel(QStringLiteral("No shortcut set"), QFont::Medium, guide));
    }
    row->addWidget(secondaryLabel(QString::fromUtf8(tail), guide));
    row->addStretch(1);
    column->addLayout(row);
  }
  panel->content()->addWidget(guide);
}

void PermissionsPage::openHelpPage() {
  // The help page is public: it is opened without the access token.
  const std::string address = helpPageURL(state_.serverAddresses().webBaseURL);
  const QUrl url(fromStd(address), QUrl::StrictMode);
  if (!services_.workspace || !url.isValid() || url.isRelative()) return;
  if (auto opened = services_.workspace->openURL(address); !opened.ok()) {
    showPlainWarning(this, QStringLiteral("Could not open the help page"), fromStd(opened.error().message));
  }
}

void PermissionsPage::requestScreenRecording() {
  if (!services_.permissionService) return;
  QPointer<AppState> weak(&state_);
  services_.permissionService->requestScreenRecordingAccess([weak](PermissionStatus status) {
    if (weak) weak->applyScreenRecordingStatus(status);
  });
}

}  // namespace quill
