#include "platform/sim/sim_platform.h"

#include <stdexcept>

#include "platform/sim/audio_devices.h"
#include "platform/sim/desktop.h"
#include "platform/sim/process_table.h"
#include "platform/sim/screens.h"
#include "sim_devices.h"
#include "platform/sim/system_events.h"
#include "sim_io_services.h"
#include "sim_services.h"

namespace platform::sim {

SimPlatform create() {
  auto desktop = std::make_shared<Desktop>();
  Platform platform;
  platform.settings = std::make_shared<SimSettingsStore>(desktop);
  platform.secrets = std::make_shared<SimSecretStore>(desktop);
  platform.systemLog = std::make_shared<SimSystemLog>(desktop);
  platform.workspace = std::make_shared<SimWorkspace>(desktop);
  platform.loginItems = std::make_shared<SimLoginItems>(desktop);
  platform.sounds = std::make_shared<SimSounds>(desktop);
  platform.alerts = std::make_shared<SimAlerts>(desktop);
  platform.notifications = std::make_shared<SimNotifications>(desktop);
  platform.hotKeys = std::make_shared<SimHotKeys>(desktop);
  platform.keyMonitor = std::make_shared<SimKeyMonitor>(desktop);
  platform.keyboardLayouts = std::make_shared<SimKeyboardLayouts>(desktop);
  platform.keyboard = std::make_shared<SimSyntheticKeyboard>(desktop);
  platform.pasteboard = std::make_shared<SimPasteboard>(desktop);
  platform.accessibility = std::make_shared<SimAccessibility>(desktop);
  platform.audioRecorders = std::make_shared<SimAudioRecorders>(desktop);
  platform.permissions = std::make_shared<SimPermissions>(desktop);
  // The capture services are parts of the desktop; each keeps it alive.
  platform.audioCapture = std::shared_ptr<AudioCapture>(desktop, &desktop->audioDevices());
  platform.screenCapture = std::shared_ptr<ScreenCapture>(desktop, &desktop->screens());
  platform.processes = std::shared_ptr<Processes>(desktop, &desktop->processes());
  platform.windowStack = std::shared_ptr<WindowStack>(desktop, &desktop->screens());
  platform.pointer = std::make_shared<SimPointer>(desktop);
  platform.outputVolume = std::make_shared<SimOutputVolume>(desktop);
  platform.applicationVersions = std::make_shared<SimApplicationVersions>(desktop);
  platform.systemSleep = std::make_shared<SimSystemSleep>();
  platform.networkPaths = std::make_shared<SimNetworkPaths>();
  return SimPlatform{std::move(platform), std::move(desktop)};
}

SimPlatform create(const std::filesystem::path& scene) {
  SimPlatform sim = create();
  if (auto status = sim.desktop->applyFile(scene); !status) {
    throw std::runtime_error(status.error().message);
  }
  return sim;
}

}  // namespace platform::sim
