#include "platform/sim/desktop.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/sim/audio_devices.h"
#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/devices.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/microphone.h"
#include "platform/sim/process_table.h"
#include "platform/sim/screens.h"
#include "scene.h"

namespace platform::sim {

struct Desktop::State {
  mutable std::mutex mutex;
  std::vector<RunningApplication> applications;  // in launch order
  std::optional<int> frontmostPid;
  std::map<std::string, SettingValue, std::less<>> settings;
  std::map<std::string, std::string, std::less<>> secrets;
  std::map<std::string, std::string, std::less<>> permissions;
  std::map<std::string, std::string, std::less<>> permissionAnswers;
  LoginItemStatus loginItem = LoginItemStatus::notRegistered;
  std::deque<int> alertAnswers;
  std::map<std::string, base::Error, std::less<>> failures;

  std::vector<std::string> openedURLs;
  std::vector<RunningApplication> activationRequests;
  std::vector<std::string> soundsPlayed;
  std::vector<ShownAlert> alertsShown;
  std::vector<NotificationRequest> notificationsPosted;
  std::vector<LoginItemCall> loginItemCalls;
  std::vector<LogLine> logLines;
  std::vector<std::string> actions;

  const RunningApplication* find(int pid) const {
    auto it = std::find_if(applications.begin(), applications.end(),
                           [&](const RunningApplication& a) { return a.pid == pid; });
    return it == applications.end() ? nullptr : &*it;
  }

  void launch(const RunningApplication& application) {
    auto it = std::find_if(applications.begin(), applications.end(),
                           [&](const RunningApplication& a) { return a.pid == application.pid; });
    if (it == applications.end()) {
      applications.push_back(application);
    } else {
      *it = application;
    }
  }

  // Makes `pid` frontmost; the application to tell observers about when it
  // was not frontmost before.
  std::optional<RunningApplication> makeFrontmost(int pid) {
    const RunningApplication* app = find(pid);
    if (!app || frontmostPid == pid) return std::nullopt;
    frontmostPid = pid;
    return *app;
  }

  std::optional<base::Error> failureOf(std::string_view operation) const {
    auto it = failures.find(operation);
    if (it == failures.end()) return std::nullopt;
    return it->second;
  }
};

struct Desktop::Observers {
  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::shared_ptr<std::function<void(const RunningApplication&)>>> handlers;
};

Desktop::Desktop()
    : state_(std::make_unique<State>()),
      observers_(std::make_shared<Observers>()),
      keyboard_(std::make_unique<Keyboard>(*this)),
      clipboard_(std::make_unique<Clipboard>(*this)),
      accessibility_(std::make_unique<AXTrees>(*this)),
      microphone_(std::make_unique<Microphone>(*this)),
      audioDevices_(std::make_unique<AudioDevices>(*this)),
      screens_(std::make_unique<Screens>(*this)),
      processes_(std::make_unique<ProcessTable>()),
      devices_(std::make_unique<Devices>(*this)) {}
Desktop::~Desktop() = default;

base::Status Desktop::apply(std::string_view sceneJson) {
  auto parsed = parseScene(sceneJson);
  if (!parsed) return base::failure(parsed.error());
  Scene& scene = *parsed;
  std::optional<RunningApplication> activated;
  {
    std::lock_guard lock(state_->mutex);
    if (scene.frontmost) {
      bool known = state_->find(*scene.frontmost) != nullptr ||
                   std::any_of(scene.applications.begin(), scene.applications.end(),
                               [&](const RunningApplication& a) { return a.pid == *scene.frontmost; });
      if (!known) {
        return base::failure("sim.scene", "scene section \"frontmost\": no application has pid " +
                                              std::to_string(*scene.frontmost));
      }
    }
    for (const auto& app : scene.applications) state_->launch(app);
    if (scene.frontmost) activated = state_->makeFrontmost(*scene.frontmost);
    for (auto& [key, value] : scene.settings) state_->settings.insert_or_assign(key, std::move(value));
    for (auto& [account, secret] : scene.secrets) state_->secrets.insert_or_assign(account, secret);
    for (auto& [name, value] : scene.permissions) state_->permissions.insert_or_assign(name, value);
    for (auto& [name, value] : scene.permissionRequests) {
      state_->permissionAnswers.insert_or_assign(name, value);
    }
    if (scene.loginItem) state_->loginItem = *scene.loginItem;
    state_->alertAnswers.insert(state_->alertAnswers.end(), scene.alertAnswers.begin(),
                                scene.alertAnswers.end());
    for (auto& [operation, error] : scene.failures) {
      if (error) {
        state_->failures.insert_or_assign(operation, *error);
      } else {
        state_->failures.erase(operation);
      }
    }
  }
  if (scene.pasteboard) clipboard_->setContents(std::move(*scene.pasteboard));
  if (scene.pasteboardReplacement) clipboard_->replaceWritesWith(std::move(*scene.pasteboardReplacement));
  if (scene.microphoneLevel) microphone_->setLevel(*scene.microphoneLevel);
  if (scene.accessibility) accessibility_->load(std::move(*scene.accessibility));
  if (activated) notifyActivation(*activated);
  return {};
}

base::Status Desktop::applyFile(const std::filesystem::path& scene) {
  std::ifstream in(scene, std::ios::binary);
  if (!in) return base::failure("sim.scene", "cannot read the scene file " + scene.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  auto status = apply(contents.str());
  if (!status) return base::failure("sim.scene", scene.string() + ": " + status.error().message);
  return status;
}

// --- Running applications.

void Desktop::launch(const RunningApplication& application) {
  std::lock_guard lock(state_->mutex);
  state_->launch(application);
}

void Desktop::quit(int pid) {
  std::lock_guard lock(state_->mutex);
  auto& apps = state_->applications;
  apps.erase(std::remove_if(apps.begin(), apps.end(),
                            [&](const RunningApplication& a) { return a.pid == pid; }),
             apps.end());
  if (state_->frontmostPid == pid) state_->frontmostPid.reset();
}

bool Desktop::bringToFront(int pid) {
  std::optional<RunningApplication> activated;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->find(pid)) return false;
    activated = state_->makeFrontmost(pid);
  }
  if (activated) notifyActivation(*activated);
  return true;
}

void Desktop::clearFrontmost() {
  std::lock_guard lock(state_->mutex);
  state_->frontmostPid.reset();
}

std::optional<RunningApplication> Desktop::frontmost() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->frontmostPid) return std::nullopt;
  const RunningApplication* app = state_->find(*state_->frontmostPid);
  return app ? std::optional<RunningApplication>(*app) : std::nullopt;
}

std::vector<RunningApplication> Desktop::applications() const {
  std::lock_guard lock(state_->mutex);
  return state_->applications;
}

Subscription Desktop::observeActivation(std::function<void(const RunningApplication&)> handler) {
  std::lock_guard lock(observers_->mutex);
  std::uint64_t id = observers_->nextId++;
  observers_->handlers.emplace(
      id, std::make_shared<std::function<void(const RunningApplication&)>>(std::move(handler)));
  return Subscription([weak = std::weak_ptr<Observers>(observers_), id] {
    if (auto observers = weak.lock()) {
      std::lock_guard lock(observers->mutex);
      observers->handlers.erase(id);
    }
  });
}

void Desktop::notifyActivation(const RunningApplication& application) {
  std::vector<std::shared_ptr<std::function<void(const RunningApplication&)>>> handlers;
  {
    std::lock_guard lock(observers_->mutex);
    for (const auto& [id, handler] : observers_->handlers) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) (*handler)(application);
}

// --- Settings, secrets, permissions, login item, alerts, failures.

void Desktop::setSetting(std::string_view key, SettingValue value) {
  std::lock_guard lock(state_->mutex);
  state_->settings.insert_or_assign(std::string(key), std::move(value));
}

void Desktop::removeSetting(std::string_view key) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->settings.find(key); it != state_->settings.end()) state_->settings.erase(it);
}

std::optional<SettingValue> Desktop::setting(std::string_view key) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->settings.find(key);
  if (it == state_->settings.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, SettingValue, std::less<>> Desktop::settings() const {
  std::lock_guard lock(state_->mutex);
  return state_->settings;
}

void Desktop::setSecret(std::string_view account, std::string_view secret) {
  std::lock_guard lock(state_->mutex);
  state_->secrets.insert_or_assign(std::string(account), std::string(secret));
}

void Desktop::removeSecret(std::string_view account) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->secrets.find(account); it != state_->secrets.end()) state_->secrets.erase(it);
}

std::optional<std::string> Desktop::secret(std::string_view account) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->secrets.find(account);
  if (it == state_->secrets.end()) return std::nullopt;
  return it->second;
}

void Desktop::setPermission(std::string_view name, std::string_view state) {
  std::lock_guard lock(state_->mutex);
  state_->permissions.insert_or_assign(std::string(name), std::string(state));
}

std::optional<std::string> Desktop::permission(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->permissions.find(name);
  if (it == state_->permissions.end()) return std::nullopt;
  return it->second;
}

void Desktop::setPermissionRequestAnswer(std::string_view name, std::string_view state) {
  std::lock_guard lock(state_->mutex);
  state_->permissionAnswers.insert_or_assign(std::string(name), std::string(state));
}

std::optional<std::string> Desktop::permissionRequested(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  state_->actions.push_back("request " + std::string(name));
  if (auto answer = state_->permissionAnswers.find(name); answer != state_->permissionAnswers.end()) {
    state_->permissions.insert_or_assign(std::string(name), answer->second);
  }
  auto it = state_->permissions.find(name);
  if (it == state_->permissions.end()) return std::nullopt;
  return it->second;
}

Keyboard& Desktop::keyboard() { return *keyboard_; }
Clipboard& Desktop::clipboard() { return *clipboard_; }
AXTrees& Desktop::accessibility() { return *accessibility_; }
Microphone& Desktop::microphone() { return *microphone_; }
AudioDevices& Desktop::audioDevices() { return *audioDevices_; }
Screens& Desktop::screens() { return *screens_; }
ProcessTable& Desktop::processes() { return *processes_; }
Devices& Desktop::devices() { return *devices_; }

void Desktop::recordAction(std::string action) {
  std::lock_guard lock(state_->mutex);
  state_->actions.push_back(std::move(action));
}

void Desktop::setLoginItemStatus(LoginItemStatus status) {
  std::lock_guard lock(state_->mutex);
  state_->loginItem = status;
}

LoginItemStatus Desktop::loginItemStatus() const {
  std::lock_guard lock(state_->mutex);
  return state_->loginItem;
}

void Desktop::queueAlertAnswer(int buttonIndex) {
  std::lock_guard lock(state_->mutex);
  state_->alertAnswers.push_back(buttonIndex);
}

void Desktop::setFailure(std::string_view operation, std::optional<base::Error> error) {
  std::lock_guard lock(state_->mutex);
  if (error) {
    state_->failures.insert_or_assign(std::string(operation), std::move(*error));
  } else if (auto it = state_->failures.find(operation); it != state_->failures.end()) {
    state_->failures.erase(it);
  }
}

std::optional<base::Error> Desktop::failure(std::string_view operation) const {
  std::lock_guard lock(state_->mutex);
  return state_->failureOf(operation);
}

// --- Records.

std::vector<std::string> Desktop::openedURLs() const {
  std::lock_guard lock(state_->mutex);
  return state_->openedURLs;
}

std::vector<RunningApplication> Desktop::activationRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->activationRequests;
}

std::vector<std::string> Desktop::soundsPlayed() const {
  std::lock_guard lock(state_->mutex);
  return state_->soundsPlayed;
}

std::vector<ShownAlert> Desktop::alertsShown() const {
  std::lock_guard lock(state_->mutex);
  return state_->alertsShown;
}

std::vector<NotificationRequest> Desktop::notificationsPosted() const {
  std::lock_guard lock(state_->mutex);
  return state_->notificationsPosted;
}

std::vector<LoginItemCall> Desktop::loginItemCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->loginItemCalls;
}

std::vector<LogLine> Desktop::logLines() const {
  std::lock_guard lock(state_->mutex);
  return state_->logLines;
}

std::vector<std::string> Desktop::actions() const {
  std::lock_guard lock(state_->mutex);
  return state_->actions;
}

// --- Entry points of the services.

base::Status Desktop::openURLRequested(const std::string& url, bool secret) {
  if (!isOpenableURL(url)) {
    return base::failure("workspace.invalidURL", "Not an address that can be opened");
  }
  std::lock_guard lock(state_->mutex);
  if (auto error = state_->failureOf(operation::openURL)) return base::failure(std::move(*error));
  state_->openedURLs.push_back(url);
  state_->actions.push_back((secret ? "open secret " : "open ") + url);
  return {};
}

bool Desktop::activateRequested(const RunningApplication& application) {
  std::optional<RunningApplication> activated;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->failureOf(operation::activate) || !state_->find(application.pid)) return false;
    state_->activationRequests.push_back(application);
    state_->actions.push_back("activate " + application.bundleIdentifier);
    activated = state_->makeFrontmost(application.pid);
  }
  if (activated) notifyActivation(*activated);
  return true;
}

bool Desktop::playRequested(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  if (state_->failureOf(operation::playSound)) return false;
  state_->soundsPlayed.emplace_back(name);
  state_->actions.push_back("play " + std::string(name));
  return true;
}

base::Status Desktop::notificationRequested(const NotificationRequest& request) {
  std::lock_guard lock(state_->mutex);
  if (auto failure = state_->failureOf(operation::postNotification)) return base::failure(*failure);
  state_->notificationsPosted.push_back(request);
  state_->actions.push_back("notify " + request.identifier);
  return {};
}

int Desktop::alertRequested(const AlertRequest& request) {
  std::lock_guard lock(state_->mutex);
  // Unscripted, the user takes the default button.
  int answer = static_cast<int>(request.defaultButton);
  if (!state_->alertAnswers.empty()) {
    answer = state_->alertAnswers.front();
    state_->alertAnswers.pop_front();
  }
  std::size_t buttons = std::max<std::size_t>(request.buttons.size(), 1);
  if (answer < 0 || static_cast<std::size_t>(answer) >= buttons) {
    throw std::out_of_range("sim::Desktop: the scripted alert answer " + std::to_string(answer) +
                            " is not a button of the alert \"" + request.title + "\"");
  }
  state_->alertsShown.push_back(ShownAlert{request, answer});
  state_->actions.push_back("alert " + request.title);
  return answer;
}

base::Status Desktop::loginItemRequested(LoginItemCall call) {
  std::lock_guard lock(state_->mutex);
  bool registering = call == LoginItemCall::registerMainApp;
  auto failing = registering ? operation::registerLoginItem : operation::unregisterLoginItem;
  if (auto error = state_->failureOf(failing)) return base::failure(std::move(*error));
  state_->loginItem = registering ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
  state_->loginItemCalls.push_back(call);
  state_->actions.push_back(registering ? "login item register" : "login item unregister");
  return {};
}

void Desktop::logWritten(LogLine line) {
  std::lock_guard lock(state_->mutex);
  state_->logLines.push_back(std::move(line));
}

}  // namespace platform::sim
