#include "quill/interface/general_page.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "quill/core/app_state.h"
#include "quill/interface/check_for_updates_view.h"
#include "quill/interface/section_header.h"
#include "quill/interface/setting_toggle.h"
#include "quill/interface/settings_colors.h"
#include "quill/interface/settings_text.h"
#include "quill/interface/status_panel.h"

namespace quill {

QString GeneralPage::applicationVersion() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

GeneralPage::GeneralPage(AppState& state, Updater& updater, QWidget* parent) : QWidget(parent), state_(state) {
  setMaximumWidth(600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* version = new StatusPanel(8, this);
  version->content()->addWidget(
      new SectionHeader("info.circle.fill", Accent::blue, QStringLiteral("App Version"), version));
  auto* row = new QHBoxLayout();
  row->addWidget(secondaryLabel(QStringLiteral("Current Version: ") + applicationVersion(), version));
  updates_ = new CheckForUpdatesView(updater, version);
  row->addWidget(updates_);
  row->addStretch(1);
  version->content()->addLayout(row);
  layout->addWidget(version);

  auto* preferences = new StatusPanel(8, this);
  preferences->content()->addWidget(
      new SectionHeader("gearshape.fill", Accent::grey, QStringLiteral("Preferences"), preferences));
  auto* toggles = new QVBoxLayout();
  toggles->setSpacing(16);
  startAtLogin_ = new SettingToggle(QStringLiteral("Start automatically at login"),
                                    QStringLiteral("Launch Quillmate when you log in"), preferences);
  sounds_ = new SettingToggle(QStringLiteral("Play sounds when recording starts/stops"),
                              QStringLiteral("System sounds will play to indicate recording state"), preferences);
  screenContext_ = new SettingToggle(QStringLiteral("Use screen context"),
                                     QStringLiteral("Include visible text from your screen for better transcription"),
                                     preferences);
  for (SettingToggle* toggle : {startAtLogin_, sounds_, screenContext_}) toggles->addWidget(toggle);
  preferences->content()->addLayout(toggles);
  layout->addWidget(preferences);

  connect(startAtLogin_, &SettingToggle::toggled, this, [this](bool on) { state_.setStartAtLogin(on); });
  connect(sounds_, &SettingToggle::toggled, this, [this](bool on) { state_.setPlaySoundEffects(on); });
  connect(screenContext_, &SettingToggle::toggled, this, [this](bool on) { state_.setUseScreenContext(on); });
  connect(&state_, &AppState::startAtLoginChanged, this, &GeneralPage::refresh);
  connect(&state_, &AppState::playSoundEffectsChanged, this, &GeneralPage::refresh);
  connect(&state_, &AppState::useScreenContextChanged, this, &GeneralPage::refresh);
  refresh();
}

void GeneralPage::refresh() {
  startAtLogin_->setChecked(state_.startAtLogin());
  sounds_->setChecked(state_.playSoundEffects());
  screenContext_->setChecked(state_.useScreenContext());
}

}  // namespace quill
