#include "platform/native/url_scheme_handler.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "base/child_process.h"
#include "base/safe_file.h"
#include "desktop_entry.h"
#include "xdg_dirs.h"

namespace platform::native {

namespace {

constexpr std::uint64_t kMaxFileBytes = 256 * 1024;
constexpr char kEntryGroup[] = "[Desktop Entry]";
constexpr char kDefaults[] = "[Default Applications]";

std::vector<std::filesystem::path> pathList(const char* variable, std::vector<std::filesystem::path> fallback) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return fallback;
  std::vector<std::filesystem::path> paths;
  std::istringstream parts(value);
  for (std::string part; std::getline(parts, part, ':');) {
    if (!part.empty() && part.front() == '/') paths.emplace_back(part);
  }
  return paths.empty() ? fallback : paths;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  auto contents = base::readUntrusted(path, kMaxFileBytes);
  if (!contents) return std::nullopt;
  return *contents;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// The default handler of `mime` in the mimeapps.list files, most important
// first: the user's configuration, the desktop's, then the lists beside the
// application folders.
std::optional<std::string> defaultHandler(const UrlSchemeHandlerOptions& o, const std::string& mime) {
  std::vector<std::filesystem::path> lists{o.configHome / "mimeapps.list"};
  for (const auto& dir : o.configDirs) lists.push_back(dir / "mimeapps.list");
  lists.push_back(o.dataHome / "applications" / "mimeapps.list");
  for (const auto& dir : o.dataDirs) lists.push_back(dir / "applications" / "mimeapps.list");
  for (const auto& list : lists) {
    auto text = readFile(list);
    if (!text) continue;
    auto defaults = readDesktopGroup(*text, kDefaults);
    auto found = defaults.find(mime);
    if (found == defaults.end()) continue;
    // A list of ids; the first one counts.
    std::string first = found->second.substr(0, found->second.find(';'));
    if (!first.empty()) return first;
  }
  return std::nullopt;
}

struct Entry {
  std::filesystem::path path;
  bool user = false;
};

// Where a desktop entry id is found: the user's folder first.
std::optional<Entry> findEntry(const UrlSchemeHandlerOptions& o, const std::string& id) {
  if (id.find('/') != std::string::npos) return std::nullopt;
  auto user = o.dataHome / "applications" / id;
  if (std::filesystem::is_regular_file(user)) return Entry{user, true};
  for (const auto& dir : o.dataDirs) {
    auto path = dir / "applications" / id;
    if (std::filesystem::is_regular_file(path)) return Entry{path, false};
  }
  return std::nullopt;
}

// True when the entry at `path` handles `mime` by starting `executable`.
bool startsProgram(const std::filesystem::path& path, const std::string& mime,
                   const std::filesystem::path& executable) {
  auto text = readFile(path);
  if (!text) return false;
  auto values = readDesktopGroup(*text, kEntryGroup);
  if (values["Hidden"] == "true") return false;
  const std::string types = ";" + values["MimeType"];
  if (types.find(";" + mime + ";") == std::string::npos && !types.ends_with(";" + mime)) return false;
  auto program = desktopExecProgram(values["Exec"]);
  return program && samePath(*program, executable);
}

}  // namespace

UrlSchemeHandlerOptions UrlSchemeHandlerOptions::fromEnvironment(std::string scheme, std::string applicationName,
                                                                 std::string displayName,
                                                                 std::filesystem::path executable) {
  UrlSchemeHandlerOptions o;
  o.scheme = std::move(scheme);
  o.applicationName = std::move(applicationName);
  o.displayName = std::move(displayName);
  o.executable = std::move(executable);
  o.configHome = native::configHome();
  o.dataHome = native::dataHome();
  o.dataDirs = pathList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
  o.configDirs = pathList("XDG_CONFIG_DIRS", {"/etc/xdg"});
  return o;
}

base::Result<UrlSchemeRegistration> registerUrlSchemeHandler(const UrlSchemeHandlerOptions& o) {
  const std::string mime = "x-scheme-handler/" + o.scheme;
  const std::string exec = desktopExecLine(o.executable);
  if (exec.empty()) {
    return base::failure("scheme.executable", "Cannot register " + o.executable.string() + ": not an absolute path");
  }

  // Already the default, through an entry that starts this program.
  const auto current = defaultHandler(o, mime);
  if (current) {
    if (auto entry = findEntry(o, *current); entry && startsProgram(entry->path, mime, o.executable)) {
      return UrlSchemeRegistration{false, entry->path,
                                   "🔗 " + o.scheme + ": addresses already open " + o.executable.string() +
                                       " (" + entry->path.string() + ")"};
    }
  }

  // An installed entry of this very program serves as it is; otherwise the
  // user-level entry of its own.
  std::string id = o.applicationName + ".desktop";
  std::optional<Entry> chosen;
  if (auto installed = findEntry(o, id); installed && !installed->user && startsProgram(installed->path, mime, o.executable)) {
    chosen = installed;
  }
  if (!chosen) {
    id = o.applicationName + "-url-handler.desktop";
    const auto folder = o.dataHome / "applications";
    const auto path = folder / id;
    const std::string entry = std::string(kEntryGroup) + "\nType=Application\nName=" +
                              escapeDesktopValue(o.displayName) + "\nExec=" + exec +
                              " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + ";\n";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return base::failure("scheme.write", "Cannot create " + folder.string() + ": " + error.message());
    if (readFile(path) != entry) {
      if (auto written = base::replaceAtomically(path, entry, 0644); !written) {
        return base::failure(written.error().toError());
      }
    }
    chosen = Entry{path, true};
  }

  // The user's own choice list decides first.
  const auto list = o.configHome / "mimeapps.list";
  std::error_code error;
  std::filesystem::create_directories(o.configHome, error);
  const std::string before = readFile(list).value_or("");
  const std::string after = withDesktopValue(before, kDefaults, mime, id + ";");
  if (after != before) {
    if (auto written = base::replaceAtomically(list, after, 0644); !written) {
      return base::failure(written.error().toError());
    }
  }

  std::string refreshed;
  if (chosen->user && ::access(o.updateDesktopDatabase.c_str(), X_OK) == 0) {
    base::ChildProcessSpec spec;
    spec.program = o.updateDesktopDatabase.string();
    spec.arguments = {(o.dataHome / "applications").string()};
    spec.timeout = std::chrono::seconds(30);
    auto run = base::ChildProcess::run(spec);
    refreshed = run && run->succeeded() ? ", MIME cache refreshed"
                                        : ", MIME cache not refreshed (" +
                                              (run ? run->describeStatus() : run.error().message) + ")";
  }
  return UrlSchemeRegistration{true, chosen->path,
                               "🔗 Registered " + o.executable.string() + " as the handler of " + o.scheme +
                                   ": addresses (" + chosen->path.string() + ", default in " + list.string() +
                                   refreshed + ")"};
}

}  // namespace platform::native
