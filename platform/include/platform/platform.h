#pragma once
// Platform: one instance of each desktop service, built at process entry
// (platform::native::create() or platform::sim::create()) and handed down by
// constructor. Services the process does not use may be null.
// Services that need the application's toolkit (alerts, pasteboard) are
// filled in by the application itself.

#include <memory>

namespace platform {

class SettingsStore;
class SecretStore;
class SystemLog;
class Workspace;
class LoginItems;
class Sounds;
class Alerts;
class MachineIdentity;
class HotKeys;
class KeyMonitor;
class KeyboardLayouts;
class SyntheticKeyboard;
class Pasteboard;
class Accessibility;
class AudioRecorders;
class Permissions;
class AudioCapture;
class ScreenCapture;
class Processes;
class SyntheticPointer;
class OutputVolume;
class ApplicationVersions;
class SystemSleep;
class NetworkPaths;
class Notifications;
class WindowStack;

struct Platform {
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<SystemLog> systemLog;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<LoginItems> loginItems;
  std::shared_ptr<Sounds> sounds;
  std::shared_ptr<Alerts> alerts;
  std::shared_ptr<MachineIdentity> machineIdentity;
  std::shared_ptr<HotKeys> hotKeys;
  std::shared_ptr<KeyMonitor> keyMonitor;
  std::shared_ptr<KeyboardLayouts> keyboardLayouts;
  std::shared_ptr<SyntheticKeyboard> keyboard;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<Accessibility> accessibility;
  std::shared_ptr<AudioRecorders> audioRecorders;
  std::shared_ptr<Permissions> permissions;
  std::shared_ptr<AudioCapture> audioCapture;
  std::shared_ptr<ScreenCapture> screenCapture;
  std::shared_ptr<Processes> processes;
  std::shared_ptr<SyntheticPointer> pointer;
  std::shared_ptr<OutputVolume> outputVolume;
  std::shared_ptr<ApplicationVersions> applicationVersions;
  std::shared_ptr<SystemSleep> systemSleep;
  std::shared_ptr<NetworkPaths> networkPaths;
  std::shared_ptr<Notifications> notifications;
  // Which window is on top at a point; null where the desktop cannot tell.
  std::shared_ptr<WindowStack> windowStack;
};

}  // namespace platform
