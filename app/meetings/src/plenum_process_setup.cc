// Where the recorder executable is, and the environment it starts with.

#include <system_error>

#include "base/environment.h"
#include "base/runtime_dir.h"
#include "posix_io.h"
#include "quill/meetings/plenum_process.h"
#include "quill/support/environment.h"

namespace quill {
namespace {

constexpr const char* kExecutableName = "plenumhost";
constexpr const char* kGraphDumpFolder = "quillmate-plenum-gst";

}  // namespace

std::optional<std::filesystem::path> PlenumProcess::locateExecutable() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return locateExecutable(program.parent_path());
}

std::optional<std::filesystem::path> PlenumProcess::locateExecutable(const std::filesystem::path& programDir) {
  const std::filesystem::path candidates[] = {
      programDir / kExecutableName,
      // Installed: <prefix>/bin/quillmate, <prefix>/lib/quillmate/plenumhost.
      programDir / ".." / "lib" / "quillmate" / kExecutableName,
      // A development build: the program in <build>/app, the recorder in <build>/recorder.
      programDir / ".." / "recorder" / kExecutableName,
  };
  for (const auto& candidate : candidates) {
    if (posix::isExecutableFile(candidate.string())) return candidate.lexically_normal();
  }
  return std::nullopt;
}

std::vector<std::string> PlenumProcess::childEnvironment(const EnvironmentMap& environment,
                                                         const std::filesystem::path& runtimeDir) {
  EnvironmentMap variables = environment;
  // The recorder's test mode and development switch: a TEST_MODE in a
  // user's environment is no reason to run the recorder in test mode.
  const base::EnvironmentLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto found = environment.find(std::string(name));
    return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  if (!isDevelopmentEnvironment(lookup)) {
    variables.erase("TEST_MODE");
    variables.erase("PLENUM_DESKTOP_SDK_DEV");
  }
  variables["GST_PLENUM_DEBUG"] =
      "2,transcriber:4,rtewebsocketsink:4,rtewebhooksink:4,audiomixer:4,galleryview:4,dsdks3sink:5";
  variables["GST_DEBUG"] =
      "3,GST_CAPS:3,GST_SCHEDULING:2,GST_PADS:2,video-scaler:1,transcriber:4,filebuffereds3sink:4,"
      "seekables3sink:4,rtpsession:1,audioresample:1,videodecoder:2,basesink:2,webrtcbin:2,websocketsink:4,"
      "audiomixer:4,galleryview:4,removeonsinkeosbin:4,fallbackswitch:6,sendmessageonsinkeosbin:4,dsdks3sink:5";
  variables["GST_REGISTRY_FORK"] = "no";
  variables["RUST_BACKTRACE"] = "full";
  variables["ORC_CODE"] = "backup";

  // Graph dumps are debug files: they go into the private runtime directory.
  std::optional<std::filesystem::path> folderBase;
  if (!runtimeDir.empty()) {
    folderBase = runtimeDir;
  } else if (auto privateDir = base::privateRuntimeDir("quillmate"); privateDir.ok()) {
    folderBase = privateDir.value();
  }
  if (folderBase) {
    const auto folder = *folderBase / kGraphDumpFolder;
    (void)base::ensurePrivateDirectory(folder);  // the variable is set all the same
    variables["GST_DEBUG_DUMP_DOT_DIR"] = folder.string();
  }

  return base::environmentEntries(variables);
}

PlenumProcess::EnvironmentMap PlenumProcess::currentEnvironment() { return base::currentEnvironment(); }

bool PlenumProcess::verboseSwitch(const EnvironmentLookup& environment) {
  return environment && environment("QUILLMATE_PLENUM_VERBOSE") == std::optional<std::string>("1");
}

bool PlenumProcess::isVerbose() {
  static const bool verbose = verboseSwitch(processEnvironment());
  return verbose;
}

}  // namespace quill
