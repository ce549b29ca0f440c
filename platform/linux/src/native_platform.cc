#include "platform/native/native_platform.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/native/atspi_accessibility.h"
#include "platform/native/autostart_login_items.h"
#include "platform/native/gst_audio_recorders.h"
#include "platform/native/gnome_shortcut_hot_keys.h"
#include "platform/native/gst_sounds.h"
#include "platform/native/journal_system_log.h"
#include "platform/native/json_settings_store.h"
#include "platform/native/libsecret_store.h"
#include "platform/native/dbus_notifications.h"
#include "platform/native/log_alerts.h"
#include "platform/native/logind_system_sleep.h"
#include "platform/native/portal_shortcut_hot_keys.h"
#include "platform/native/proc_processes.h"
#include "platform/native/pulse_audio_capture.h"
#include "platform/native/pulse_output_volume.h"
#include "platform/native/pulse_sources.h"
#include "platform/native/rtnetlink_network_paths.h"
#include "platform/native/session_kind.h"
#include "platform/native/systemd_machine_identity.h"
#include "platform/native/wayland_services.h"
#include "platform/native/x11_keyboard.h"
#include "platform/native/x11_pointer.h"
#include "platform/native/x11_window_stack.h"
#include "platform/native/wayland_screen_capture.h"
#include "platform/native/x11_screen_capture.h"
#include "platform/native/x11_workspace.h"
#include "platform/package_versions.h"
#include "platform/probed_permissions.h"
#include "xdg_dirs.h"

namespace platform::native {

namespace {

std::filesystem::path thisProgram() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

bool onGnome() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  // A colon-separated list: "GNOME", "ubuntu:GNOME", "GNOME-Classic:GNOME".
  std::string_view list(desktops);
  while (!list.empty()) {
    const auto end = list.find(':');
    if (list.substr(0, end) == "GNOME") return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

Platform create(const Options& options) {
  const std::string& app = options.applicationName;
  auto config = configHome();
  auto log = std::make_shared<JournalSystemLog>(app);

  Platform platform;
  platform.systemLog = log;
  platform.settings = std::make_shared<JsonSettingsStore>(config / app / "settings.json", log);
  platform.secrets = std::make_shared<LibsecretStore>(app);
  auto workspace = std::make_shared<X11Workspace>(X11Workspace::Options{.log = log});
  platform.workspace = workspace;
  platform.loginItems = std::make_shared<AutostartLoginItems>(AutostartLoginItems::Options{
      .entry = config / "autostart" / (app + ".desktop"),
      .displayName = options.displayName.empty() ? app : options.displayName,
      .executable = options.executable.empty() ? thisProgram() : options.executable,
  });
  platform.sounds = std::make_shared<GstSounds>(GstSounds::Options{.log = log});
  platform.alerts = std::make_shared<LogAlerts>(log);
  platform.notifications = std::make_shared<DbusNotifications>(
      DbusNotifications::Options{.applicationName = options.displayName.empty() ? app : options.displayName,
                                 .desktopEntry = app});
  // One application id for the product: the application and the recorder
  // report the same machine.
  platform.machineIdentity = std::make_shared<SystemdMachineIdentity>(SystemdMachineIdentity::AppId{
      0x68, 0x08, 0xcd, 0x73, 0x12, 0x52, 0x45, 0xcb, 0xb6, 0x64, 0x8b, 0x18, 0x92, 0x0f, 0xff, 0x5d});
  const auto configured = sourceFromEnvironment();
  if (!configured) log->write(LogLevel::error, app, "Audio", "QM_AUDIO_SOURCE is not valid; recording the microphone");
  const AudioSource source = configured.value_or(AudioSource{});
  platform.audioRecorders = std::make_shared<GstAudioRecorders>(source);
  platform.audioCapture = std::make_shared<PulseAudioCapture>();
  platform.outputVolume = std::make_shared<PulseOutputVolume>();
  // The portals' restore tokens (the user's answers to what may be shared
  // and whether keys may be pressed) outlive the program, in one file.
  const auto portalTokens = stateHome() / app / "portal-restore-tokens.json";
  // On Wayland, XWayland answers for its own clients only: the compositor's
  // windows and the displays go through the desktop's screen-cast portal.
  std::shared_ptr<WaylandScreenCapture> screenCast;
  if (sessionKind() == SessionKind::wayland) {
    WaylandScreenCapture::Options capture;
    // Test desktops whose portal dialog nobody can answer use the
    // compositor's own service, behind the development switch.
    const char* service = std::getenv("QM_SCREEN_CAST_SERVICE");
    if (std::getenv("PLENUM_DESKTOP_SDK_DEV") && service && std::string(service) == "compositor") {
      capture.service = WaylandScreenCapture::Service::compositor;
    }
    capture.restoreTokens = portalTokens;
    capture.log = log;
    screenCast = std::make_shared<WaylandScreenCapture>(capture);
    platform.screenCapture = screenCast;
  } else {
    platform.screenCapture = std::make_shared<X11ScreenCapture>();
  }
  platform.processes = std::make_shared<ProcProcesses>(ProcProcesses::Options{app, log});
  platform.systemSleep = std::make_shared<LogindSystemSleep>(LogindSystemSleep::Options{app, {}, log});
  platform.networkPaths = std::make_shared<RtnetlinkNetworkPaths>(RtnetlinkNetworkPaths::Options{app, log});
  {
    const char* home = std::getenv("HOME");
    platform.applicationVersions = std::make_shared<PackageApplicationVersions>(
        PackageApplicationVersions::systemSources(home ? std::filesystem::path(home) : std::filesystem::path()));
  }
  auto keys = createX11Keyboard();
  platform.hotKeys = keys.hotKeys;
  // On Wayland no client grabs keys: GNOME's own custom shortcut runs the
  // program's toggle request instead. (Through XWayland the X11 grab hears
  // keys only while an X11 window has the focus.)
  if (sessionKind() == SessionKind::wayland) {
    const auto program = options.executable.empty() ? thisProgram() : options.executable;
    const std::vector<std::string> toggle{program.string(), "--toggle-recording"};
    if (onGnome() && GnomeShortcutHotKeys::available()) {
      const std::string name = options.displayName.empty() ? app : options.displayName;
      platform.hotKeys = std::make_shared<GnomeShortcutHotKeys>(
          GnomeShortcutHotKeys::Options{.command = toggle, .name = name, .id = app});
      // Escape cancels through a second shortcut, there while recording.
      keys.keyMonitor = std::make_shared<ShortcutKeyMonitor>(std::make_shared<GnomeShortcutHotKeys>(
          GnomeShortcutHotKeys::Options{.command = {program.string(), "--cancel-recording"},
                                        .name = name + " Cancel",
                                        .id = app + "-cancel"}));
    } else {
      // The desktop's global shortcuts portal where it offers them (KDE
      // Plasma); elsewhere the user binds the command in the desktop's own
      // keyboard settings.
      platform.hotKeys = std::make_shared<PortalShortcutHotKeys>(PortalShortcutHotKeys::Options{
          .description = "Toggle Recording",
          .fallback = std::make_shared<CommandHotKeys>(GnomeShortcutHotKeys::commandLine(toggle))});
    }
  }
  platform.keyMonitor = keys.keyMonitor;
  platform.keyboardLayouts = keys.layouts;
  platform.keyboard = keys.keyboard;
  platform.pointer = createX11Pointer();
  // On Wayland the X server sees only XWayland's windows, not the ones
  // above them: which window is on top cannot be told there.
  if (sessionKind() != SessionKind::wayland) platform.windowStack = createX11WindowStack();
  auto accessibility = std::make_shared<AtspiAccessibility>(AtspiAccessibility::Options{
      .frontmostPid = [weak = std::weak_ptr<Workspace>(workspace)]() -> std::optional<int> {
        auto live = weak.lock();
        auto front = live ? live->frontmostApplication() : std::nullopt;
        return front ? std::optional<int>(front->pid) : std::nullopt;
      }});
  platform.accessibility = accessibility;
  if (sessionKind() == SessionKind::wayland) {
    // XWayland's X server sees only the X11 windows: the frontmost
    // application comes from the accessibility bus, and text goes into
    // Wayland windows through it.
    platform.workspace = std::make_shared<WaylandWorkspace>(workspace, accessibility);
    // The paste keys reach a Wayland window through the desktop's portal,
    // once the user agreed (the grant kept where the portal can keep it).
    auto portalKeys = std::make_shared<PortalKeyboard>(
        PortalKeyboard::Options{.tokenFile = portalTokens});
    platform.keyboard = std::make_shared<WaylandKeyboard>(keys.keyboard, workspace, accessibility, portalKeys);
  }
  // No prompts here: each permission is there when its facility is.
  auto soundSources = std::make_shared<PulseSources>();
  platform.permissions = std::make_shared<ProbedPermissions>(std::map<Permission, ProbedPermissions::Probe>{
      // A test source (QM_AUDIO_SOURCE) stands in for the microphone and is always there.
      {Permission::microphone,
       {.present = [recordsMicrophone = source.kind == AudioSource::Kind::microphone, soundSources] {
          return !recordsMicrophone || soundSources->hasMicrophone();
        }}},
      {Permission::accessibility,
       {.present = [accessibility] { return accessibility->isProcessTrusted(); },
        .request = [] { enableAccessibility(); }}},
      // On X11 every client may read the screen; on Wayland the portal's
      // ScreenCast interface must be there and the user must not have
      // refused it (an X display answers there whatever the portal says);
      // the portal asks the user in its own dialog.
      {Permission::screenRecording,
       {.present =
            [workspace, screenCast] {
              return screenCast ? screenCast->screenCastAvailable() && !screenCast->refused()
                                : workspace->available();
            },
        .asksUser = screenCast != nullptr}},
      // The computer's audio is the monitor of an output of the sound server.
      {Permission::systemAudio, {.present = [soundSources] { return soundSources->hasOutputMonitor(); }}},
  });
  return platform;
}

}  // namespace platform::native
