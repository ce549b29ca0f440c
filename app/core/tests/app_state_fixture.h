#pragma once
// A fixture that builds AppState on the simulated desktop, with virtual time
// as its main queue and clock. Every service of the dictation road is there:
// the context service and the permission service over the simulated
// desktop, the work queue on the same virtual timeline, the temporary
// recording in a private folder. Microphone and accessibility are granted.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/manual_scheduler.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "quill/account/analytics_service.h"
#include "quill/account/permission_service.h"
#include "quill/core/app_state.h"
#include "quill/support/console.h"
#include "quill/core/context_service.h"
#include "quill/core/logger.h"
#include "quill/interface/recording_panel_controller.h"
#include "quill/interface/settings_window_controller.h"
#include "quill/interface/window_controllers.h"
#include "test_services.h"
#include "testing/temp_dir.h"

namespace quill::test {

// The windows a state made with the fixture drives.
inline RecordingPanelController* recordingPanel(const AppState& state) {
  return static_cast<WindowControllers*>(state.windows())->recordingPanelController();
}
inline SettingsWindowController* settingsWindow(const AppState& state) {
  return static_cast<WindowControllers*>(state.windows())->settingsWindowController();
}

class AppStateTest : public ::testing::Test {
 protected:
  std::unique_ptr<AppState> makeState() {
    analytics = std::make_unique<AnalyticsService>("test-token", client, scheduler);
    AppState::Services services;
    services.settings = settings;
    services.secrets = secrets;
    services.secretsQueue = secretsQueueForTest;
    services.loginItems = loginItems;
    services.workspace = sim.platform.workspace;
    services.alerts = sim.platform.alerts;
    services.analytics = analytics.get();
    services.console = &console;
    services.logger = &logger;
    services.mainQueue = &scheduler;
    services.clock = &scheduler;
    services.currentLocaleIdentifier = [this] { return locale; };
    services.keyboardLayouts = sim.platform.keyboardLayouts;
    services.hotKeys = sim.platform.hotKeys;
    services.keyMonitor = sim.platform.keyMonitor;
    services.audioRecorders = sim.platform.audioRecorders;
    services.sounds = sim.platform.sounds;
    services.pasteboard = sim.platform.pasteboard;
    services.contextService = &contextService;
    services.permissionService = &permissionService;
    services.workQueue = workQueue;
    services.temporaryDirectory = dir.path();
    services.makeWindows = [](AppState& state) -> std::unique_ptr<AppWindows> {
      return std::make_unique<WindowControllers>(state);
    };
    configureServices(services);
    return std::make_unique<AppState>(std::move(services));
  }

  // Lets a derived fixture add services (a network session, server addresses).
  virtual void configureServices(AppState::Services& services) {}

  std::string output() const { return out.str(); }
  // The daily log file as written so far (its appends run on the virtual
  // timeline).
  std::string dailyLog() {
    scheduler.runUntilIdle();
    std::ifstream file(logger.logFileURL());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // The titles and messages of the alerts shown so far.
  std::vector<platform::AlertRequest> alertsShown() const {
    std::vector<platform::AlertRequest> shown;
    for (const auto& alert : desktop.alertsShown()) shown.push_back(alert.request);
    return shown;
  }

  base::ManualScheduler scheduler;
  platform::sim::SimPlatform sim = platform::sim::create();
  platform::sim::Desktop& desktop = *sim.desktop;
  std::shared_ptr<platform::SettingsStore> settings = sim.platform.settings;
  std::shared_ptr<platform::SecretStore> secrets = sim.platform.secrets;
  // Null: the secret store's calls run at once (the simulated store never
  // waits).
  std::shared_ptr<base::Executor> secretsQueueForTest;
  std::shared_ptr<platform::LoginItems> loginItems = sim.platform.loginItems;
  std::shared_ptr<RecordingAnalyticsClient> client = std::make_shared<RecordingAnalyticsClient>();
  std::unique_ptr<AnalyticsService> analytics;
  std::ostringstream out;
  Console console{nullptr, out};
  std::string locale = "en_US";

  qmtest::TempDir dir;
  Logger logger{dir.path() / "Logs", scheduler, scheduler.makeQueue("com.sayline.logger"), console};
  std::shared_ptr<base::Executor> workQueue = scheduler.makeQueue("AppState.dictation");
  bool permissionsGranted = [this] {
    desktop.setPermission("microphone", "authorized");
    desktop.setPermission("accessibility", "authorized");
    return true;
  }();
  PermissionService permissionService{{.permissions = sim.platform.permissions,
                                       .workspace = sim.platform.workspace,
                                       .mainQueue = &scheduler,
                                       .console = &console}};
  ContextService contextService{{.accessibility = sim.platform.accessibility,
                                 .workspace = sim.platform.workspace,
                                 .pasteboard = sim.platform.pasteboard,
                                 .keyboard = sim.platform.keyboard,
                                 .alerts = sim.platform.alerts,
                                 .logger = &logger,
                                 .console = &console,
                                 .mainQueue = &scheduler,
                                 .workQueue = workQueue}};
};

}  // namespace quill::test
