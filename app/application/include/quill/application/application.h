#pragma once
// Application: everything the running process is made of, built in start-up
// order from the platform services and handed down by constructor. Built on
// the main thread after the QApplication; destroyed before it.

#include <QMetaObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "quill/support/environment.h"

namespace base {
class HttpClient;
class SerialQueue;
class ThreadPool;
}

namespace quill {

class AnalyticsService;
class AppDelegate;
class AppState;
class Console;
class ContextService;
class PermissionService;
class InstanceChannel;
class Logger;
class MainQueue;
class TrayMenu;
class UltraMode;

class Application {
 public:
  struct Options {
    platform::Platform platform;
    EnvironmentLookup environment;
    // The private runtime directory; the instance socket and the temporary
    // recording live in it.
    std::filesystem::path runtimeDir;
    // Makes this program the handler of the "quillmate" URL scheme and
    // returns the console line that says what it did; may be empty.
    std::function<std::string()> registerUrlScheme;
  };

  explicit Application(Options options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Creates the state, shows the tray menu and starts listening for
  // addresses; then handles `url` when the process was started with one.
  // False (with a console line) when the instance socket cannot be opened.
  bool start(const std::optional<std::string>& url);
  // Lets queued log lines reach the file.
  void shutdown();

  AppState* state() const { return state_.get(); }

 private:
  // No tray host: a notification naming the tray extension.
  void announceMissingTray(const std::shared_ptr<platform::Notifications>& notifications);

  Options options_;
  std::unique_ptr<MainQueue> mainQueue_;
  std::unique_ptr<Console> console_;
  std::shared_ptr<base::SerialQueue> logQueue_;
  std::unique_ptr<Logger> logger_;
  std::unique_ptr<base::HttpClient> http_;
  std::unique_ptr<AnalyticsService> analytics_;
  // Recording, context reads and the upload's body, off the main thread.
  std::shared_ptr<base::SerialQueue> dictationQueue_;
  std::unique_ptr<PermissionService> permissionService_;
  QMetaObject::Connection activation_;
  std::unique_ptr<ContextService> contextService_;
  // The meeting recorder facade's work, and the desktop notifications.
  std::unique_ptr<base::ThreadPool> secretsPool_;
  std::shared_ptr<base::SerialQueue> secretsQueue_;
  std::shared_ptr<base::SerialQueue> meetingQueue_;
  std::shared_ptr<base::SerialQueue> notificationQueue_;
  // The on-device mode's services and their queues.
  std::unique_ptr<UltraMode> ultra_;
  std::unique_ptr<AppDelegate> delegate_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<TrayMenu> tray_;
  // Nothing hosts tray icons on this desktop: the settings window carries
  // the tray's menu and opens at start.
  bool trayMissing_ = false;
  std::unique_ptr<InstanceChannel> channel_;
};

// The address the process was started with: the first argument that begins
// with "quillmate:".
std::optional<std::string> urlArgument(int argc, char** argv);

}  // namespace quill
