#include "quill/application/application.h"

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/notifications.h"
#include "platform/permissions.h"
#include "platform/processes.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/serial_queue.h"
#include "quill/account/analytics_service.h"
#include "quill/account/http_analytics_client.h"
#include "quill/account/permission_service.h"
#include "quill/core/app_delegate.h"
#include "quill/core/app_state.h"
#include "quill/support/console.h"
#include "quill/core/context_service.h"
#include "quill/core/instance_channel.h"
#include "quill/core/logger.h"
#include "quill/core/main_queue.h"
#include "quill/interface/appearance.h"
#include "quill/interface/development_views.h"
#include "quill/interface/meeting_prompt_controller.h"
#include "quill/interface/tray_menu.h"
#include "quill/interface/recording_panel_controller.h"
#include "quill/interface/window_controllers.h"
#include "quill/meetings/meeting_recorder.h"
#include "quill/meetings/plenum_sdk.h"
#include "quill/ultra/ultra_mode.h"
#include "quill/ultra/ultra_model_manager.h"

namespace quill {

namespace {

bool anyWindowVisible() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->isWindow()) return true;
  }
  return false;
}

}  // namespace

Application::Application(Options options) : options_(std::move(options)) {}

Application::~Application() { shutdown(); }

bool Application::start(const std::optional<std::string>& url) {
  const auto& platform = options_.platform;
  const base::Clock& clock = base::Clock::system();
  const bool development = isDevelopmentEnvironment(options_.environment);

  mainQueue_ = std::make_unique<MainQueue>();
  console_ = std::make_unique<Console>(platform.systemLog);
  delegate_ = std::make_unique<AppDelegate>(*console_, *mainQueue_);
  if (!platform.settings || !platform.secrets || !platform.loginItems) {
    console_->print("❌ The desktop services are not available (settings, secrets or login items)");
    return false;
  }

  logQueue_ = std::make_shared<base::SerialQueue>("com.sayline.logger");
  logger_ = std::make_unique<Logger>(Logger::defaultFolder(options_.environment), clock, logQueue_, *console_);
  logger_->log("Quillmate started", "INFO");
  // Before anything can open the sign-in page: its answer comes back
  // through the scheme.
  if (options_.registerUrlScheme) console_->print(options_.registerUrlScheme());

  http_ = std::make_unique<base::HttpClient>();
  auto analyticsClient = std::make_shared<HttpAnalyticsClient>(
      *http_, *mainQueue_, clock, [this](const std::string& line) { console_->print(line); });
  analytics_ = std::make_unique<AnalyticsService>(AnalyticsService::projectToken(*platform.settings, development),
                                                  std::move(analyticsClient), clock);

  permissionService_ = std::make_unique<PermissionService>(PermissionService::Services{
      .permissions = platform.permissions,
      .workspace = platform.workspace,
      .mainQueue = mainQueue_.get(),
      .console = console_.get(),
      .environment = options_.environment,
      .developmentEnvironment = development});
  activation_ = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && permissionService_) permissionService_->applicationDidBecomeActive();
  });
  dictationQueue_ = std::make_shared<base::SerialQueue>("AppState.dictation");
  contextService_ = std::make_unique<ContextService>(ContextService::Services{
      .accessibility = platform.accessibility,
      .workspace = platform.workspace,
      .pasteboard = platform.pasteboard,
      .keyboard = platform.keyboard,
      .alerts = platform.alerts,
      .logger = logger_.get(),
      .console = console_.get(),
      .mainQueue = mainQueue_.get(),
      .workQueue = dictationQueue_,
      .openAccessibilitySettings = [this] {
        if (permissionService_) permissionService_->requestAccessibilityAccess({});
      }});

  AppState::Services services;
  services.settings = platform.settings;
  services.secrets = platform.secrets;
  // A thread of its own: a keyring that asks to be unlocked holds it until
  // the user answers, and nothing else waits behind it.
  secretsPool_ = std::make_unique<base::ThreadPool>(1);
  secretsQueue_ = std::make_shared<base::SerialQueue>("Secrets", *secretsPool_);
  services.secretsQueue = secretsQueue_;
  services.logger = logger_.get();
  services.loginItems = platform.loginItems;
  services.workspace = platform.workspace;
  services.alerts = platform.alerts;
  services.http = http_.get();
  services.networkPaths = platform.networkPaths;
  services.analytics = analytics_.get();
  services.console = console_.get();
  services.mainQueue = mainQueue_.get();
  services.clock = &clock;
  services.developmentEnvironment = development;
  services.addresses = ServerAddresses::resolve(options_.environment,
                                                [this](const std::string& line) { console_->print(line); });
  services.currentLocaleIdentifier = [] { return QLocale::system().name().toStdString(); };
  services.keyboardLayouts = platform.keyboardLayouts;
  services.supportsMeetingRecording = PlenumSDK::isSupported();
  // The mode pickers do not offer `ultra`; a development run can list it
  // on the Modes page, select it and fetch its model at launch.
  const bool ultraDevelopment =
      development && options_.environment("QM_ULTRA_DEVELOPMENT") == std::optional<std::string>("1");
  services.makeWindows = [this, ultraDevelopment](AppState& state) -> std::unique_ptr<AppWindows> {
    SettingsServices settings;
    settings.workspace = options_.platform.workspace;
    settings.settings = options_.platform.settings;
    settings.permissionService = permissionService_.get();
    settings.ultraModels = &ultra_->models();
    settings.ultraModelsDirectory = ultra_->modelsDirectory();
    settings.ultraCleanup = ultra_->services().cleanup;
    if (ultraDevelopment) settings.listedModes.push_back(SayMode::ultra);
    // The Permissions page names the desktop's screen-sharing dialog where
    // there is one (Wayland); under X11 capture needs no grant.
    const auto& permissions = options_.platform.permissions;
    settings.screenRecordingNeedsPermission =
        permissions && permissions->asksUser(platform::Permission::screenRecording);
    QPointer<AppState> weak(&state);
    settings.meetingRecorder = [weak]() -> std::optional<MeetingRecorderStatus> {
      const MeetingRecorder* recorder = weak ? weak->meetingRecorder() : nullptr;
      if (!recorder) return std::nullopt;
      return MeetingRecorderStatus{recorder->isAvailable(), recorder->lastError()};
    };
    settings.applicationMenu = [this]() -> QMenu* { return tray_ && trayMissing_ ? tray_->menu() : nullptr; };
    auto windows = std::make_unique<WindowControllers>(state, std::move(settings));
    // Made now and kept hidden: the panel is on screen as soon as a recording starts.
    windows->recordingPanelController()->prepare();
    return windows;
  };
  services.hotKeys = platform.hotKeys;
  services.keyMonitor = platform.keyMonitor;
  services.audioRecorders = platform.audioRecorders;
  services.sounds = platform.sounds;
  services.pasteboard = platform.pasteboard;
  services.contextService = contextService_.get();
  services.permissionService = permissionService_.get();
  services.workQueue = dictationQueue_;
  services.temporaryDirectory = options_.runtimeDir;
  ultra_ = std::make_unique<UltraMode>(UltraMode::Config{
      .audioCapture = platform.audioCapture,
      .log = platform.systemLog,
      .settings = platform.settings,
      .productHttp = http_.get(),
      .apiBaseURL = services.addresses.apiBaseURL,
      .mainQueue = mainQueue_.get(),
      .clock = &clock,
      .print = [this](const std::string& line) { console_->print(line); },
      .environment = options_.environment,
      .developmentMode = development,
      .temporaryDirectory = options_.runtimeDir});
  services.ultra = ultra_->services();
  meetingQueue_ = std::make_shared<base::SerialQueue>("PlenumSDK.work");
  notificationQueue_ = std::make_shared<base::SerialQueue>("Notifications");
  services.meetings.makeSDK = [this](const std::string& apiURL) -> std::shared_ptr<MeetingSDK> {
    PlenumSDK::Dependencies dependencies;
    dependencies.mainQueue = mainQueue_.get();
    dependencies.workQueue = meetingQueue_.get();
    dependencies.console = console_.get();
    dependencies.runtimeDir = options_.runtimeDir;
    return PlenumSDK::create(apiURL, std::move(dependencies));
  };
  services.meetings.notifications = platform.notifications;
  services.meetings.notificationQueue = notificationQueue_;
  services.meetings.environment = options_.environment;
  services.meetings.pendingMeetingsFolder = Logger::defaultFolder(options_.environment).parent_path() / "PendingMeetings";
  services.meetings.makePrompt = [this](AppState& state) -> std::unique_ptr<MeetingPrompt> {
    return std::make_unique<MeetingPromptController>(state, *mainQueue_);
  };
  // Without a tray the settings window is where the program shows itself:
  // it opens at start and carries the tray's menu.
  trayMissing_ = !QSystemTrayIcon::isSystemTrayAvailable();
  services.settingsWindowAtStart = trayMissing_;
  state_ = std::make_unique<AppState>(std::move(services));
  delegate_->setAppState(state_.get());
  if (ultraDevelopment) {
    console_->print("🧪 [Ultra] Development run: the on-device mode is selected and its model fetched");
    state_->setSelectedMode(SayMode::ultra);
    ultra_->models().startDownload();
  }

  tray_ = std::make_unique<TrayMenu>(*state_, [] { QCoreApplication::quit(); });
  tray_->show();
  if (trayMissing_) announceMissingTray(platform.notifications);

  const auto socketPath = options_.runtimeDir / InstanceChannel::kSocketName;
  channel_ = std::make_unique<InstanceChannel>(socketPath);
  if (!channel_->listen()) {
    console_->print("❌ Could not listen for addresses on " + socketPath.string());
    return false;
  }
  QObject::connect(channel_.get(), &InstanceChannel::urlReceived,
                   [this](const QString& address) { delegate_->handleURLEvent(address.toStdString()); });
  QObject::connect(channel_.get(), &InstanceChannel::reopenRequested,
                   [this] { delegate_->applicationShouldHandleReopen(anyWindowVisible()); });
  channel_->setToggleRecordingHandler([this, processes = platform.processes](int sender) {
    // The desktop ran the command when the sender started.
    return state_->requestToggleRecording(processes ? processes->runningFor(sender) : std::nullopt);
  });
  channel_->setCancelRecordingHandler([this] { return state_->requestCancelRecording(); });
  QObject::connect(channel_.get(), &InstanceChannel::peerRejected, [this](const QString& reason) {
    console_->print("⚠️ Refused a message on the instance socket: " + reason.toStdString());
  });
  applyDarkAppearance();
  delegate_->applicationDidFinishLaunching("instance socket " + socketPath.string());
  if (url) delegate_->handleURLEvent(*url);
  if (development) applyDevelopmentViews(*state_, options_.environment, *mainQueue_);
  return true;
}

void Application::announceMissingTray(const std::shared_ptr<platform::Notifications>& notifications) {
  // Nothing hosts tray icons here (stock GNOME has no tray): without a word
  // the program would look absent. Said once, at start.
  console_->print("⚠️ No system tray on this desktop: Quillmate's menu is in its settings window");
  if (!notifications) return;
  auto posted = notifications->post(
      {.identifier = "tray-missing",
       .title = "Quillmate is running",
       .body = "This desktop shows no tray icons, so Quillmate's menu is in its settings window. On GNOME, the "
               "extension gnome-shell-extension-appindicator shows the icon."});
  if (!posted.ok()) console_->print("⚠️ Could not tell that the tray is missing: " + posted.error().message);
}

void Application::shutdown() {
  // Requests in flight complete (cancelled) before anything they report to goes.
  if (http_) http_->shutdown();
  QObject::disconnect(activation_);
  tray_.reset();
  channel_.reset();
  // The meeting recorder ends its process with the state.
  state_.reset();
  if (secretsQueue_) secretsQueue_->shutdown();
  if (meetingQueue_) meetingQueue_->shutdown();
  if (notificationQueue_) notificationQueue_->shutdown();
  // The recorder's last stop and the context reads finish before their
  // services go.
  if (dictationQueue_) dictationQueue_->shutdown();
  if (ultra_) ultra_->shutdown();
  contextService_.reset();
  permissionService_.reset();
  if (logQueue_) logQueue_->shutdown();
}

std::optional<std::string> urlArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument(argv[i]);
    if (argument.starts_with("quillmate:")) return std::string(argument);
  }
  return std::nullopt;
}

}  // namespace quill
