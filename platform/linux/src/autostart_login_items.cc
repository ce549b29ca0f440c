#include "platform/native/autostart_login_items.h"

#include <cerrno>
#include <map>

#include "base/safe_file.h"
#include "desktop_entry.h"

namespace platform::native {

namespace {

constexpr std::uint64_t kMaxEntryBytes = 64 * 1024;
constexpr char kGroup[] = "[Desktop Entry]";

std::map<std::string, std::string> readGroup(const std::string& text) { return readDesktopGroup(text, kGroup); }

}  // namespace

AutostartLoginItems::AutostartLoginItems(Options options) : options_(std::move(options)) {}

std::string AutostartLoginItems::execLine(const std::filesystem::path& executable) {
  return desktopExecLine(executable);
}

LoginItemStatus AutostartLoginItems::readStatus() const {
  auto contents = base::readUntrusted(options_.entry, kMaxEntryBytes);
  if (!contents) return LoginItemStatus::notRegistered;
  auto values = readGroup(*contents);
  if (values["Exec"] != execLine(options_.executable)) return LoginItemStatus::notRegistered;
  if (values["Hidden"] == "true" || values["X-GNOME-Autostart-enabled"] == "false") {
    return LoginItemStatus::requiresApproval;
  }
  return LoginItemStatus::enabled;
}

LoginItemStatus AutostartLoginItems::status() const {
  std::lock_guard lock(mutex_);
  return readStatus();
}

base::Status AutostartLoginItems::registerMainApp() {
  std::lock_guard lock(mutex_);
  std::string exec = execLine(options_.executable);
  if (exec.empty()) {
    return base::failure("login.executable",
                         "Cannot start " + options_.executable.string() + " at login: not an absolute path");
  }
  if (readStatus() == LoginItemStatus::requiresApproval) {
    return base::failure("login.disabled",
                         "Launch at login is switched off in the desktop's startup applications; "
                         "switch it on there (" + options_.entry.string() + ")");
  }
  std::string entry = std::string(kGroup) + "\nType=Application\nName=" +
                      escapeDesktopValue(options_.displayName) + "\nExec=" + exec +
                      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  std::error_code error;
  std::filesystem::create_directories(options_.entry.parent_path(), error);
  if (error) {
    return base::failure("login.write", "Cannot create " + options_.entry.parent_path().string() +
                                            ": " + error.message());
  }
  if (auto written = base::replaceAtomically(options_.entry, entry, 0644); !written) {
    return base::failure(written.error().toError());
  }
  return {};
}

base::Status AutostartLoginItems::unregisterMainApp() {
  std::lock_guard lock(mutex_);
  std::error_code error;
  std::filesystem::remove(options_.entry, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return base::failure("login.remove", "Cannot remove " + options_.entry.string() + ": " + error.message());
  }
  return {};
}

}  // namespace platform::native
