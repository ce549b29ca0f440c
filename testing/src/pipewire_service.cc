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

// Whether the daemon answers and lists the session manager among its
// clients.
bool sessionManagerConnected(const DesktopSession& session) {
  const auto objects = pipeWireObjects(session.environment());
  if (!objects.is_array()) return false;
  for (const auto& object : objects) {
    const auto properties = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
    if (properties.value("application.name", "") == "WirePlumber") return true;
  }
  return false;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

nlohmann::json pipeWireObjects(const std::vector<std::pair<std::string, std::string>>& environment) {
  base::ChildProcessSpec dump{.program = "/usr/bin/pw-dump", .timeout = std::chrono::seconds(20)};
  for (const auto& [name, value] : environment) dump.environment[name] = value;
  const auto ran = base::ChildProcess::run(dump);
  if (!ran || ran->exitCode != 0) return nullptr;
  return nlohmann::json::parse(ran->standardOutput, nullptr, false);
}

PipeWireService::PipeWireService(const DesktopSession& session, const std::filesystem::path& folder)
    : folder_(folder), pipewire_(session, "/usr/bin/pipewire", {}, {}, folder / "pipewire.txt") {
  // The session manager gives up at once when the daemon does not answer
  // yet ("Failed to connect to PipeWire").
  if (!waitUntil(kStepLimit, [&] { return pipeWireObjects(session.environment()).is_array(); })) return;
  wireplumber_ = std::make_unique<SpawnedProgram>(session, "/usr/bin/wireplumber", std::vector<std::string>{},
                                                  std::map<std::string, std::string>{}, folder / "wireplumber.txt");
  ready_ = waitUntil(kStepLimit, [&] { return sessionManagerConnected(session); });
}

std::string PipeWireService::log() const {
  return "pipewire:\n" + readText(folder_ / "pipewire.txt") + "wireplumber:\n" + readText(folder_ / "wireplumber.txt");
}

}  // namespace qmtest
