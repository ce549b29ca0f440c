#pragma once
// The variables a real plenumhost runs with beside a test desktop: the sound
// server's, the desktop session's over them, then what the stand-in core
// library and `extra` add, and TMPDIR in `dir` and the tenfold speed-up
// unless `extra` names them. Apart from the session's over the sound
// server's, a variable set by an earlier layer stays.

#include <filesystem>
#include <map>
#include <string>

namespace qmtest {

class DesktopSession;
class PulseAudioServer;
struct StandInCore;

std::map<std::string, std::string> plenumHostEnvironment(const PulseAudioServer& pulse, const DesktopSession& session,
                                                         const StandInCore& core, const std::filesystem::path& dir,
                                                         std::map<std::string, std::string> extra = {});

}  // namespace qmtest
