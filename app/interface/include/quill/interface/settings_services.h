#pragma once
// SettingsServices: what the settings pages use besides AppState: the
// desktop's workspace (to open web pages), the settings store, the
// on-device model manager, the updater, and the few facts of this desktop
// the pages adapt to. Everything here outlives the settings window; any
// pointer may be null, and the page then leaves out what needs it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quill/core/say_mode.h"

class QMenu;

namespace platform {
class SettingsStore;
class Workspace;
}  // namespace platform

namespace quill {

class PermissionService;
class UltraCleanupService;
class UltraModelManager;
class Updater;

// What the Meetings page shows of the meeting recorder.
struct MeetingRecorderStatus {
  bool isAvailable = false;
  std::optional<std::string> lastError;
};

struct SettingsServices {
  std::shared_ptr<platform::Workspace> workspace;
  std::shared_ptr<platform::SettingsStore> settings;
  // Asks for screen recording.
  PermissionService* permissionService = nullptr;
  UltraModelManager* ultraModels = nullptr;
  std::filesystem::path ultraModelsDirectory;
  const UltraCleanupService* ultraCleanup = nullptr;
  std::shared_ptr<Updater> updater;
  // The modes the Modes page offers.
  std::vector<SayMode> listedModes = listedSayModes();
  // Whether capturing the screen needs the user's grant here; X11 needs
  // none, so the Permissions page shows screen recording as not needed.
  bool screenRecordingNeedsPermission = false;
  // The meeting recorder's status while one exists; AppState's
  // meetingRecordingChanged() announces changes.
  std::function<std::optional<MeetingRecorderStatus>()> meetingRecorder;
  // The application's menu (the tray's) when no tray shows it: the settings
  // window then carries it in a menu bar, so that every tray action stays
  // at hand. Unset, or null: the tray shows it.
  std::function<QMenu*()> applicationMenu;
};

}  // namespace quill
