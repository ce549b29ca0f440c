#include "quill/interface/tray_menu.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "quill/core/app_state.h"
#include "quill/interface/mode_presentation.h"
#include "quill/interface/symbol_image.h"
#include "quill/interface/tray_icon_image.h"
#include "quill/meetings/meeting_recorder.h"

namespace quill {

TrayMenu::TrayMenu(AppState& state, std::function<void()> quit, QObject* parent)
    : QObject(parent), state_(state), quit_(std::move(quit)) {
  build();
  refresh();
  followMeetingRecorder();
  connect(&state_, &AppState::isRecordingChanged, this, &TrayMenu::refresh);
  connect(&state_, &AppState::selectedModeChanged, this, &TrayMenu::refresh);
  connect(&state_, &AppState::meetingRecordingChanged, this, &TrayMenu::followMeetingRecorder);
  connect(&state_, &AppState::registeredShortcutChanged, this, &TrayMenu::refresh);
}

TrayMenu::~TrayMenu() {
  delete icon_;
  delete menu_;
}

void TrayMenu::build() {
  menu_ = new QMenu();
  menu_->setAccessibleName(QStringLiteral("Quillmate"));
  // Its title when a menu bar carries it (see SettingsServices).
  menu_->setTitle(QStringLiteral("Quillmate"));
  recordingAction_ = menu_->addAction(QString());
  connect(recordingAction_, &QAction::triggered, this, [this] { state_.toggleRecording(); });
  // Shown while a meeting recorder is set up.
  meetingAction_ = menu_->addAction(QString());
  connect(meetingAction_, &QAction::triggered, this, [this] {
    if (auto* recorder = state_.meetingRecorder()) recorder->toggleRecording();
  });
  menu_->addSeparator();

  modesMenu_ = menu_->addMenu(QIcon::fromTheme(QStringLiteral("view-refresh")), QStringLiteral("Switch Mode"));
  // The modes in the symbols and titles the recording panel shows them with.
  for (SayMode mode : listedSayModes()) {
    QAction* action = modesMenu_->addAction(presentationOf(mode).title);
    action->setData(static_cast<int>(mode));
    connect(action, &QAction::triggered, this, [this, mode] { state_.setSelectedMode(mode); });
  }
  paintModeSymbols();
  // The application's look may come after the menu (the dark appearance is
  // applied once the windows exist): the symbols follow every change.
  modesMenu_->installEventFilter(this);
  menu_->addSeparator();

  QAction* settings = menu_->addAction(QStringLiteral("Settings"));
  connect(settings, &QAction::triggered, this, [this] { state_.openSettings(SettingsPage::account); });
  QAction* quit = menu_->addAction(QStringLiteral("Quit"));
  connect(quit, &QAction::triggered, this, [this] {
    if (quit_) quit_();
  });

  icon_ = new QSystemTrayIcon(trayIconImage(state_.developmentEnvironment()));
  icon_->setToolTip(QStringLiteral("Quillmate"));
  icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
  });
}

void TrayMenu::paintModeSymbols() {
  // The colour the menu draws its item texts in (the style draws menu items
  // with the Text role over the Base role).
  const QColor text = modesMenu_->palette().color(QPalette::Text);
  for (QAction* action : modesMenu_->actions()) {
    const auto mode = static_cast<SayMode>(action->data().toInt());
    action->setIcon(symbolIcon(presentationOf(mode).symbol, text));
  }
}

bool TrayMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == modesMenu_ && event->type() == QEvent::PaletteChange) paintModeSymbols();
  return QObject::eventFilter(watched, event);
}

void TrayMenu::refresh() {
  const bool recording = state_.isRecording();
  // Text after a tab shows at the row's end, in the place of a shortcut, and
  // is only a hint: the menu item itself has no keyboard equivalent.
  QString text = recording ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
  if (const std::string shortcut = state_.shortcutMenuText(); !shortcut.empty()) {
    text += QLatin1Char('\t') + QString::fromStdString(shortcut);
  }
  recordingAction_->setText(text);
  recordingAction_->setIcon(QIcon::fromTheme(recording ? QStringLiteral("media-playback-stop")
                                                       : QStringLiteral("media-record")));
  for (QAction* action : modesMenu_->actions()) {
    action->setEnabled(static_cast<SayMode>(action->data().toInt()) != state_.selectedMode());
  }
}

void TrayMenu::followMeetingRecorder() {
  QObject::disconnect(meetingStateChanges_);
  QObject::disconnect(meetingAvailabilityChanges_);
  if (auto* recorder = state_.meetingRecorder()) {
    meetingStateChanges_ = connect(recorder, &MeetingRecorder::stateChanged, this, &TrayMenu::refreshMeetingItem);
    meetingAvailabilityChanges_ =
        connect(recorder, &MeetingRecorder::isAvailableChanged, this, &TrayMenu::refreshMeetingItem);
  }
  refreshMeetingItem();
}

void TrayMenu::refreshMeetingItem() {
  const MeetingRecorder* recorder = state_.supportsMeetingRecording() ? state_.meetingRecorder() : nullptr;
  meetingAction_->setVisible(recorder != nullptr);
  if (!recorder) return;
  const MeetingState& meeting = recorder->state();
  QString text = QStringLiteral("Record Meeting Audio");
  if (meeting.isActive()) {
    text = QStringLiteral("Stop Recording Meeting");
  } else if (meeting.is(MeetingState::Kind::detected)) {
    text = QStringLiteral("Record ") + QString::fromStdString(meeting.window.platformDisplayName()) +
           QStringLiteral(" Meeting");
  }
  meetingAction_->setText(text);
  meetingAction_->setIcon(QIcon::fromTheme(meeting.isActive() ? QStringLiteral("media-playback-stop")
                                                              : QStringLiteral("call-start")));
  meetingAction_->setEnabled(recorder->isAvailable());
}

void TrayMenu::show() { icon_->show(); }

}  // namespace quill
