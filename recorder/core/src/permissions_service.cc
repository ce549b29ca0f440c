#include "plenum/core/permissions_service.h"

#include "platform/permissions.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"

namespace plenum {
namespace {

constexpr std::array<std::string_view, 5> kNames = {"accessibility", "screen-capture", "microphone", "system-audio",
                                                    "full-disk-access"};

// What the log lines call each permission: "Requesting <x> privileges",
// "<X> permission granted".
struct Wording {
  const char* requesting;
  const char* granted;
  const char* denied;
};
constexpr std::array<Wording, 5> kWording = {{
    {"Requesting accessibility privileges", "Accessibility permission granted", "Accessibility permission denied"},
    {"Requesting screen capture privileges", "Screen capture permission granted", "Screen capture permission denied"},
    {"Requesting microphone privileges", "Microphone permission granted", "Microphone permission denied"},
    {"Requesting system audio privileges", "System audio permission granted", "System audio permission denied"},
    {"Requesting full disk access privileges", "Full disk access permission granted",
     "Full disk access permission denied"},
}};

std::optional<platform::Permission> platformPermission(SdkPermission permission) {
  switch (permission) {
    case SdkPermission::accessibility:
      return platform::Permission::accessibility;
    case SdkPermission::screenCapture:
      return platform::Permission::screenRecording;
    case SdkPermission::microphone:
      return platform::Permission::microphone;
    case SdkPermission::systemAudio:
      return platform::Permission::systemAudio;
    case SdkPermission::fullDiskAccess:
      return std::nullopt;
  }
  return std::nullopt;
}

const Wording& wording(SdkPermission permission) { return kWording[static_cast<std::size_t>(permission)]; }

}  // namespace

std::string_view toString(SdkPermission permission) { return kNames[static_cast<std::size_t>(permission)]; }

std::optional<SdkPermission> sdkPermissionFromString(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<SdkPermission>(i);
  }
  return std::nullopt;
}

std::shared_ptr<PlatformPermissionsService> PlatformPermissionsService::create(Dependencies dependencies) {
  return std::shared_ptr<PlatformPermissionsService>(new PlatformPermissionsService(std::move(dependencies)));
}

PlatformPermissionsService::PlatformPermissionsService(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "PermissionsService") {}

bool PlatformPermissionsService::probe(SdkPermission permission) const {
  auto mapped = platformPermission(permission);
  // Full-disk access has no counterpart here: nothing keeps files from the recorder.
  if (!mapped) return true;
  return deps_.permissions && deps_.permissions->state(*mapped) == platform::PermissionState::authorized;
}

bool PlatformPermissionsService::isGranted(SdkPermission permission) const {
  return flags_[static_cast<std::size_t>(permission)].load();
}

void PlatformPermissionsService::sendPermissionStatus(SdkPermission permission, bool granted, const char* status) {
  if (deps_.events) {
    deps_.events->sendEvent(PlenumSdkEvent::createWithoutMeeting(
        "permission-status", {{"permission", toString(permission)}, {"granted", granted}, {"status", status}}));
  }
  sendAllGrantedIfComplete();
}

void PlatformPermissionsService::sendAllGrantedIfComplete() {
  if (!isGranted(SdkPermission::accessibility) || !isGranted(SdkPermission::screenCapture) ||
      !isGranted(SdkPermission::microphone) || sentAllGranted_.exchange(true)) {
    return;
  }
  if (deps_.events) deps_.events->sendEvent(PlenumSdkEvent::createWithoutMeeting("permissions-granted"));
  logger_.info("All permissions granted");
}

void PlatformPermissionsService::checkAllPermissions() {
  for (SdkPermission permission : {SdkPermission::accessibility, SdkPermission::microphone,
                                   SdkPermission::screenCapture, SdkPermission::systemAudio,
                                   SdkPermission::fullDiskAccess}) {
    const bool granted = probe(permission);
    flag(permission).store(granted);
    sendPermissionStatus(permission, granted, granted ? "granted" : "not_requested");
  }
}

void PlatformPermissionsService::acquire(SdkPermission permission, std::function<void()> granted) {
  request(permission);
  wait(permission, std::move(granted));
}

void PlatformPermissionsService::request(SdkPermission permission) {
  logger_.info(wording(permission).requesting);
  auto mapped = platformPermission(permission);
  if (!mapped) {
    answer(permission, probe(permission));
    return;
  }
  if (!deps_.permissions) {
    answer(permission, false);
    return;
  }
  // The answer may come later, on another thread; the wait starts meanwhile.
  deps_.permissions->request(*mapped, [weak = weak_from_this(), permission](platform::PermissionState state) {
    if (auto self = weak.lock()) self->answer(permission, state == platform::PermissionState::authorized);
  });
}

void PlatformPermissionsService::answer(SdkPermission permission, bool granted) {
  // A granted request reports nothing itself: its wait does.
  if (granted) {
    logger_.info(wording(permission).granted);
    return;
  }
  logger_.info(wording(permission).denied);
  sendPermissionStatus(permission, false, "denied");
}

void PlatformPermissionsService::wait(SdkPermission permission, std::function<void()> granted) {
  if (isGranted(permission)) {
    if (granted) granted();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    auto [entry, created] = waits_.try_emplace(permission);
    entry->second.waiters.push_back(std::move(granted));
    if (!created) return;  // joins the wait that runs
  }
  poll(permission);
}

void PlatformPermissionsService::poll(SdkPermission permission) {
  const bool granted = probe(permission);
  if (!granted) {
    std::lock_guard lock(mutex_);
    auto entry = waits_.find(permission);
    if (shutDown_ || entry == waits_.end()) return;
    entry->second.next = deps_.waits->asyncAfter(deps_.pollInterval, [weak = weak_from_this(), permission] {
      if (auto self = weak.lock()) self->poll(permission);
    });
    return;
  }
  std::lock_guard delivering(delivery_);
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    auto entry = waits_.find(permission);
    if (shutDown_ || entry == waits_.end()) return;
    waiters = std::move(entry->second.waiters);
    waits_.erase(entry);
  }
  flag(permission).store(true);
  sendPermissionStatus(permission, true, "granted");
  for (auto& waiter : waiters) {
    if (waiter) waiter();
  }
}

bool PlatformPermissionsService::recheck(SdkPermission permission) {
  if (!isGranted(permission)) return false;
  if (probe(permission)) return true;
  if (flag(permission).exchange(false)) {
    logger_.warn(std::string(toString(permission)) + " permission is no longer granted");
    sendPermissionStatus(permission, false, "denied");
  }
  return false;
}

void PlatformPermissionsService::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    for (auto& [permission, entry] : waits_) entry.next.cancel();
    waits_.clear();
  }
  // Waits for waiters being called right now.
  std::lock_guard delivering(delivery_);
}

}  // namespace plenum
