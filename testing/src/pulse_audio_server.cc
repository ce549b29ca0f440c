#include "testing/pulse_audio_server.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/environment.h"
#include "test_children.h"

namespace qmtest {

namespace {

using namespace std::chrono_literals;
using namespace children;

constexpr auto kStartTimeout = 20s;
constexpr auto kToolTimeout = 10s;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("PulseAudioServer: " + what); }

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace

struct PulseAudioServer::Impl {
  Options options;
  std::filesystem::path directory;
  std::string address;
  Child daemon;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables;
  int toolRuns = 0;

  std::map<std::string, std::string> variables() const {
    return {{"PULSE_SERVER", address},
            {"PULSE_RUNTIME_PATH", (directory / "runtime").string()},
            {"PULSE_STATE_PATH", (directory / "state").string()}};
  }

  std::vector<std::string> environment() const {
    base::EnvironmentMap all = base::currentEnvironment();
    all.erase("PULSE_SINK");
    all.erase("PULSE_SOURCE");
    for (const auto& [name, value] : variables()) all[name] = value;
    all["HOME"] = (directory / "home").string();
    all["XDG_RUNTIME_DIR"] = (directory / "runtime").string();
    all["XDG_CONFIG_HOME"] = (directory / "home/.config").string();
    return base::environmentEntries(all);
  }

  // Runs a tool against the server; its output, or nullopt when it failed.
  std::optional<std::string> runTool(std::vector<std::string> argv) {
    auto log = directory / ("tool-" + std::to_string(++toolRuns) + ".log");
    const std::string name = argv.front();
    Child child = spawnChild(name, std::move(argv), environment(), log);
    int status = 0;
    if (!waitUntil([&] { return reapIfExited(child, &status); }, kToolTimeout)) {
      stopChild(child);
      return std::nullopt;
    }
    std::string output = readFile(log);
    std::filesystem::remove(log);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
  }

  void writeScript() {
    std::ofstream script(directory / "server.pa");
    script << "load-module module-native-protocol-unix socket=" << (directory / "runtime/native").string()
           << " auth-anonymous=1\n";
    for (const auto& sink : options.sinks) {
      script << "load-module module-null-sink sink_name=" << sink.name << " rate=" << sink.sampleRate
             << " channels=" << sink.channels << "\n";
    }
    // A sine source is a null sink playing a sine, its monitor remapped as
    // an input: unlike the server's own sine source it delivers small
    // blocks at the latency a client asks for, as a microphone does.
    for (const auto& source : options.sineSources) {
      const std::string sink = source.name + "_tone";
      script << "load-module module-null-sink sink_name=" << sink << " rate=" << source.sampleRate
             << " channels=1 format=float32le\n";
      script << "load-module module-sine sink=" << sink << " frequency=" << source.frequency << "\n";
      script << "load-module module-remap-source master=" << sink << ".monitor source_name=" << source.name
             << " channels=1\n";
    }
    if (options.defaultSink) {
      script << "set-default-sink " << *options.defaultSink << "\n";
    } else if (!options.sinks.empty()) {
      script << "set-default-sink " << options.sinks.front().name << "\n";
    }
    if (options.defaultSource) script << "set-default-source " << *options.defaultSource << "\n";
  }

  void start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-pulse-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) fail("cannot make a temporary folder");
    directory = buffer.data();
    for (const char* folder : {"runtime", "state", "home/.config"}) {
      std::filesystem::create_directories(directory / folder);
      ::chmod((directory / folder).c_str(), 0700);
    }
    address = "unix:" + (directory / "runtime/native").string();
    writeScript();
    daemon = spawnChild("pulseaudio",
                        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no",
                         "--high-priority=no", "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                         "-F", (directory / "server.pa").string()},
                        environment(), directory / "pulseaudio.log");
    bool answered = waitUntil(
        [&] {
          if (reapIfExited(daemon)) return true;
          return std::filesystem::exists(directory / "runtime/native") && runTool({"pactl", "info"}).has_value();
        },
        kStartTimeout);
    if (!answered || daemon.reaped) {
      fail("the daemon did not start:\n" + tailOf(daemon.log));
    }
    if (options.exportToProcess) exportVariables();
  }

  void exportVariables() {
    auto save = [&](const std::string& name) {
      const char* previous = std::getenv(name.c_str());
      savedVariables.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
    };
    for (const char* name : {"PULSE_SINK", "PULSE_SOURCE"}) {
      save(name);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : variables()) {
      save(name);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }

  void stop() {
    stopChild(daemon);
    for (auto it = savedVariables.rbegin(); it != savedVariables.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    savedVariables.clear();
    if (!directory.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    }
  }
};

PulseAudioServer::PulseAudioServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  try {
    impl_->start();
  } catch (...) {
    impl_->stop();
    throw;
  }
}

PulseAudioServer::~PulseAudioServer() { impl_->stop(); }

const std::string& PulseAudioServer::address() const { return impl_->address; }

std::map<std::string, std::string> PulseAudioServer::clientEnvironment() const { return impl_->variables(); }

std::string PulseAudioServer::pactl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto output = impl_->runTool(argv);
  if (!output) {
    std::string command;
    for (const auto& part : argv) command += (command.empty() ? "" : " ") + part;
    fail("`" + command + "` failed");
  }
  return *output;
}

int PulseAudioServer::loadModule(const std::string& name, const std::string& arguments) {
  std::vector<std::string> command{"load-module", name};
  if (!arguments.empty()) command.push_back(arguments);
  std::string output = pactl(command);
  try {
    return std::stoi(output);
  } catch (const std::exception&) {
    fail("load-module " + name + " gave no index: " + output);
  }
}

void PulseAudioServer::unloadModule(int index) { pactl({"unload-module", std::to_string(index)}); }

int PulseAudioServer::playTone(const std::string& sink, int frequency) {
  return loadModule("module-sine", "sink=" + sink + " frequency=" + std::to_string(frequency));
}

struct PulseAudioServer::RecordingProgram::Impl {
  PulseAudioServer::Impl* server;
  Child child;
};

PulseAudioServer::RecordingProgram::RecordingProgram(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PulseAudioServer::RecordingProgram::~RecordingProgram() {
  stopChild(impl_->child);
  std::error_code ignored;
  std::filesystem::remove(impl_->child.log, ignored);
}

pid_t PulseAudioServer::RecordingProgram::pid() const { return impl_->child.pid; }

std::optional<std::uint32_t> PulseAudioServer::RecordingProgram::streamId() const {
  auto listing = impl_->server->runTool({"pactl", "list", "source-outputs"});
  if (!listing) return std::nullopt;
  std::istringstream lines(*listing);
  std::optional<std::uint32_t> current;
  const std::string pidLine = "application.process.id = \"" + std::to_string(pid()) + "\"";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Source Output #", 0) == 0) current = static_cast<std::uint32_t>(std::stoul(line.substr(15)));
    if (current && line.find(pidLine) != std::string::npos) return current;
  }
  return std::nullopt;
}

void PulseAudioServer::RecordingProgram::moveTo(const std::string& source) const {
  auto id = streamId();
  if (!id || !impl_->server->runTool({"pactl", "move-source-output", std::to_string(*id), source})) {
    fail("cannot move the record stream of pid " + std::to_string(pid()) + " to " + source);
  }
}

std::unique_ptr<PulseAudioServer::RecordingProgram> PulseAudioServer::startRecordingProgram(
    const std::string& source) {
  auto impl = std::make_unique<RecordingProgram::Impl>();
  impl->server = impl_.get();
  // parec writes the samples to its standard output, which goes to its log:
  // keep it small with a low rate.
  auto log = impl_->directory / ("parec-" + std::to_string(++impl_->toolRuns) + ".raw");
  impl->child = spawnChild("parec",
                           {"parec", "--device=" + source, "--rate=8000", "--channels=1", "--format=s16le",
                            "--raw", "/dev/null"},
                           impl_->environment(), log);
  std::unique_ptr<RecordingProgram> program(new RecordingProgram(std::move(impl)));
  if (!waitUntil([&] { return program->streamId().has_value() || reapIfExited(program->impl_->child); },
                 kStartTimeout) ||
      program->impl_->child.reaped) {
    fail("parec did not start recording from " + source + ":\n" + tailOf(log));
  }
  return program;
}

}  // namespace qmtest
