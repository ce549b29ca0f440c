#include "testing/pipewire_service.h"

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "base/child_process.h"
#include "testing/wait_until.h"

namespace qmtest {
namespace {

// What pw-dump shows of the session's daemon; none while it does not answer.
std::optional<std::string> dumped(const DesktopSession& session) {
  base::ChildProcessSpec dump{.program = "/usr/bin/pw-dump", .timeout = std::chrono::seconds(20)};
  for (const auto& [name, value] : session.environment()) dump.environment[name] = value;
  const auto ran = base::ChildProcess::run(dump);
  if (!ran || ran->exitCode != 0) return std::nullopt;
  return ran->standardOutput;
}

// Whether the daemon answers and lists the session manager among its
// clients.
bool sessionManagerConnected(const DesktopSession& session) {
  const auto objects = dumped(session);
  return objects && objects->find("\"application.name\": \"WirePlumber\"") != std::string::npos;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

PipeWireService::PipeWireService(const DesktopSession& session, const std::filesystem::path& folder)
    : folder_(folder), pipewire_(session, "/usr/bin/pipewire", {}, {}, folder / "pipewire.txt") {
  // The session manager gives up at once when the daemon does not answer
  // yet ("Failed to connect to PipeWire").
  if (!waitUntil(kStepLimit, [&] { return dumped(session).has_value(); })) return;
  wireplumber_ = std::make_unique<SpawnedProgram>(session, "/usr/bin/wireplumber", std::vector<std::string>{},
                                                  std::map<std::string, std::string>{}, folder / "wireplumber.txt");
  ready_ = waitUntil(kStepLimit, [&] { return sessionManagerConnected(session); });
}

std::string PipeWireService::log() const {
  return "pipewire:\n" + readText(folder_ / "pipewire.txt") + "wireplumber:\n" + readText(folder_ / "wireplumber.txt");
}

}  // namespace qmtest
