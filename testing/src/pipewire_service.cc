#include "testing/pipewire_service.h"

#include <fstream>
#include <sstream>

#include "base/child_process.h"
#include "testing/wait_until.h"

namespace qmtest {
namespace {

// Whether the daemon answers and lists the session manager among its
// clients.
bool sessionManagerConnected(const DesktopSession& session) {
  base::ChildProcessSpec dump{.program = "/usr/bin/pw-dump", .timeout = std::chrono::seconds(20)};
  for (const auto& [name, value] : session.environment()) dump.environment[name] = value;
  const auto ran = base::ChildProcess::run(dump);
  return ran && ran->exitCode == 0 &&
         ran->standardOutput.find("\"application.name\": \"WirePlumber\"") != std::string::npos;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

PipeWireService::PipeWireService(const DesktopSession& session, const std::filesystem::path& folder)
    : folder_(folder),
      pipewire_(session, "/usr/bin/pipewire", {}, {}, folder / "pipewire.txt"),
      wireplumber_(session, "/usr/bin/wireplumber", {}, {}, folder / "wireplumber.txt") {
  ready_ = waitUntil(kStepLimit, [&] { return sessionManagerConnected(session); });
}

std::string PipeWireService::log() const {
  return "pipewire:\n" + readText(folder_ / "pipewire.txt") + "wireplumber:\n" + readText(folder_ / "wireplumber.txt");
}

}  // namespace qmtest
