#pragma once
// The real quillmate recording meetings on a test desktop: what it runs
// with beside the loopback servers and the stand-in core library.

#include <filesystem>
#include <map>
#include <string>

#include "testing/kestrel_trace.h"
#include "testing/product_server.h"
#include "testing/provider_server.h"
#include "testing/pulse_audio_server.h"

namespace qmdesktop {

// What quillmate runs with to record meetings: the loopback product server
// and provider, the recorder's lines on its console, and what it hands on to
// the build's plenumhost, which it finds beside it: the sound server, the
// stand-in core, the tenfold speed-up and TMPDIR in `scratch`. The speed-up
// is a test hook: it needs the recorder's development switch, which a
// development run passes on (permissions still checked as on users'
// machines).
inline std::map<std::string, std::string> meetingRecordingEnvironment(const qmtest::PulseAudioServer& pulse,
                                                                      const qmtest::StandInCore& core,
                                                                      const qmtest::ProductServer& server,
                                                                      const qmtest::ProviderServer& provider,
                                                                      const std::filesystem::path& scratch) {
  std::map<std::string, std::string> environment = pulse.clientEnvironment();
  for (const auto& [name, value] : core.environment()) environment[name] = value;
  environment.insert({{"QT_QPA_PLATFORM", "xcb"},
                      {"QM_API_BASE_URL", server.baseUrl()},
                      {"PLENUM_API_URL", provider.baseUrl()},
                      {"QUILLMATE_PLENUM_VERBOSE", "1"},
                      {"TEST_SPEED_MODIFIER", "0.1"},
                      {"ENVIRONMENT", "development"},
                      {"PLENUM_DESKTOP_SDK_DEV", "1"},
                      {"QM_STRICT_PERMISSIONS", "1"},
                      {"TMPDIR", scratch.string()}});
  return environment;
}

}  // namespace qmdesktop
