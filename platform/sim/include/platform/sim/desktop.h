#pragma once
// Desktop: the simulated desktop behind the services of platform::sim. A test
// sets the scene (from a JSON scene file, see platform/sim/README.md, and
// step by step through the methods below), runs the product against the
// services, and reads back what the product did.
//
// Deterministic: nothing happens on its own; observers are called on the
// thread of the change that triggers them, after the desktop's lock is
// released. Thread-safe.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/alerts.h"
#include "platform/login_items.h"
#include "platform/notifications.h"
#include "platform/settings_store.h"
#include "platform/subscription.h"
#include "platform/system_log.h"
#include "platform/workspace.h"

namespace platform::sim {

// An alert the product ran, with the button index it was answered with.
struct ShownAlert {
  AlertRequest request;
  int answer = 0;
  bool operator==(const ShownAlert&) const = default;
};

// A line the product wrote to the system log.
struct LogLine {
  LogLevel level = LogLevel::info;
  std::string subsystem;
  std::string category;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

enum class LoginItemCall { registerMainApp, unregisterMainApp };

class AXTrees;
class Clipboard;
class Keyboard;
class Microphone;
class AudioDevices;
class Screens;
class ProcessTable;
class Devices;

// Names of the operations a test can make fail with setFailure().
namespace operation {
inline constexpr std::string_view openURL = "workspace.openURL";
inline constexpr std::string_view activate = "workspace.activate";
inline constexpr std::string_view readSecret = "secrets.read";
inline constexpr std::string_view writeSecret = "secrets.write";
inline constexpr std::string_view removeSecret = "secrets.remove";
inline constexpr std::string_view registerLoginItem = "loginItems.register";
inline constexpr std::string_view unregisterLoginItem = "loginItems.unregister";
inline constexpr std::string_view playSound = "sounds.play";
inline constexpr std::string_view postNotification = "notifications.post";
inline constexpr std::string_view registerHotKey = "hotKeys.register";
inline constexpr std::string_view observeKeys = "keyMonitor.observe";
inline constexpr std::string_view postChord = "keyboard.post";
inline constexpr std::string_view writePasteboard = "pasteboard.write";
inline constexpr std::string_view startRecording = "audio.record";
inline constexpr std::string_view stopRecording = "audio.stop";
}  // namespace operation

class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Adds a scene (JSON text or file) onto the current state: applications
  // are added or replaced by pid, settings, secrets, permissions and failures
  // set key by key, alert answers queued after those already queued. The
  // whole scene is checked first; on an error nothing changes and the error
  // names the section.
  base::Status apply(std::string_view sceneJson);
  base::Status applyFile(const std::filesystem::path& scene);

  // --- Running applications.
  // Adds (or replaces, by pid) a running application.
  void launch(const RunningApplication& application);
  // Removes it; when it was frontmost, no application is frontmost.
  void quit(int pid);
  // The user brings an application to the front: activation observers are
  // told when it was not frontmost already. False for an unknown pid.
  bool bringToFront(int pid);
  // No application is frontmost (observers are not told).
  void clearFrontmost();
  std::optional<RunningApplication> frontmost() const;
  std::vector<RunningApplication> applications() const;
  Subscription observeActivation(std::function<void(const RunningApplication&)> handler);

  // --- Settings: what the settings store holds.
  void setSetting(std::string_view key, SettingValue value);
  void removeSetting(std::string_view key);
  std::optional<SettingValue> setting(std::string_view key) const;
  std::map<std::string, SettingValue, std::less<>> settings() const;

  // --- Secrets: what the secret store holds, by account.
  void setSecret(std::string_view account, std::string_view secret);
  void removeSecret(std::string_view account);
  std::optional<std::string> secret(std::string_view account) const;

  // --- Permissions: the state of each permission by name ("microphone",
  // "accessibility", "screenRecording", ...), as the state's name.
  void setPermission(std::string_view name, std::string_view state);
  std::optional<std::string> permission(std::string_view name) const;

  // The state a request for the permission leads to (see Permissions::request);
  // without one a request leaves the state as it is.
  void setPermissionRequestAnswer(std::string_view name, std::string_view state);

  // --- Login item.
  void setLoginItemStatus(LoginItemStatus status);
  LoginItemStatus loginItemStatus() const;

  // --- Alerts: answers (button indices) for the next alerts, in order. An
  // alert without a queued answer takes its default button.
  void queueAlertAnswer(int buttonIndex);

  // --- Failures: makes an operation (see `operation`) fail with `error`
  // until cleared with nullopt. A failing sounds.play answers false.
  void setFailure(std::string_view operation, std::optional<base::Error> error);
  std::optional<base::Error> failure(std::string_view operation) const;

  // --- Keys, pasteboard, accessibility trees and microphone: each its own
  // part of the desktop (see their headers).
  Keyboard& keyboard();
  Clipboard& clipboard();
  AXTrees& accessibility();
  Microphone& microphone();
  // --- Sound server sources, screen capture and processes: the capture
  // services themselves (see their headers).
  AudioDevices& audioDevices();
  Screens& screens();
  ProcessTable& processes();
  // Screens, pointer, sound output, processes and installed versions.
  Devices& devices();

  // --- What the product did.
  std::vector<std::string> openedURLs() const;
  // The applications the product asked to activate.
  std::vector<RunningApplication> activationRequests() const;
  std::vector<std::string> soundsPlayed() const;
  std::vector<ShownAlert> alertsShown() const;
  std::vector<NotificationRequest> notificationsPosted() const;
  std::vector<LoginItemCall> loginItemCalls() const;
  std::vector<LogLine> logLines() const;
  // Every action above but the log lines, in the order they happened, as
  // short lines: "open <url>" ("open secret <url>" for openSecretURL()), "activate <bundle identifier>", "play <name>",
  // "alert <title>", "notify <identifier>", "login item register" / "login item unregister",
  // "request <permission>", and those of the parts above: "key command+v",
  // "pasteboard write" / "pasteboard clear" / "pasteboard restore",
  // "ax perform AXPress <id>", "ax set AXValue <id>", "record <file name>",
  // "record stop", "record cancel".
  std::vector<std::string> actions() const;
  // Adds an action (for the parts of the desktop).
  void recordAction(std::string action);

  // --- Entry points of the simulated services (they record and answer).
  // A secret address is recorded as "open secret <url>" among the actions.
  base::Status openURLRequested(const std::string& url, bool secret = false);
  bool activateRequested(const RunningApplication& application);
  bool playRequested(std::string_view name);
  int alertRequested(const AlertRequest& request);
  base::Status notificationRequested(const NotificationRequest& request);
  base::Status loginItemRequested(LoginItemCall call);
  void logWritten(LogLine line);
  // A permission request: applies the scripted answer, returns the state.
  std::optional<std::string> permissionRequested(std::string_view name);

 private:
  struct State;
  struct Observers;
  void notifyActivation(const RunningApplication& application);
  std::unique_ptr<State> state_;
  std::shared_ptr<Observers> observers_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<AXTrees> accessibility_;
  std::unique_ptr<Microphone> microphone_;
  std::unique_ptr<AudioDevices> audioDevices_;
  std::unique_ptr<Screens> screens_;
  std::unique_ptr<ProcessTable> processes_;
  std::unique_ptr<Devices> devices_;
};

}  // namespace platform::sim
