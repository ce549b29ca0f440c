#include "testing/plenum_host_environment.h"

#include "testing/desktop_session.h"
#include "testing/kestrel_trace.h"
#include "testing/pulse_audio_server.h"

namespace qmtest {

std::map<std::string, std::string> plenumHostEnvironment(const PulseAudioServer& pulse, const DesktopSession& session,
                                                         const StandInCore& core, const std::filesystem::path& dir,
                                                         std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> environment = pulse.clientEnvironment();
  for (const auto& [name, value] : session.environment()) environment[name] = value;
  environment.merge(core.environment());
  extra.insert({{"TMPDIR", dir.string()}, {"TEST_SPEED_MODIFIER", "0.1"}});
  environment.insert(extra.begin(), extra.end());
  return environment;
}

}  // namespace qmtest
