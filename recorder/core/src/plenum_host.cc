#include "plenum/core/plenum_host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/environment.h"
#include "base/http_client.h"
#include "base/runtime_dir.h"
#include "base/serial_queue.h"
#include "platform/machine_identity.h"
#include "platform/platform.h"
#include "platform/native/native_platform.h"
#include "platform/sim/sim_platform.h"
#include "platform/synthetic_keyboard.h"
#include "plenum/core/command_server.h"
#include "plenum/core/desktop_sdk_feature_poller.h"
#include "plenum/core/host_hang_watch.h"
#include "plenum/core/host_output.h"
#include "plenum/core/host_protocol_writer.h"
#include "plenum/core/line_reader.h"
#include "plenum/core/kestrel_bridge.h"
#include "plenum/core/kestrel_core_library.h"
#include "plenum/core/main_run_loop.h"
#include "plenum/core/permissions_service.h"
#include "plenum/core/test_meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/core/process_exit.h"
#include "plenum/core/system_condition_watch.h"
#include "plenum/core/telemetry_log_relay.h"
#include "plenum/core/termination_signals.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_tree_dump.h"
#include "plenum/accessibility/chat_sender.h"
#include "plenum/accessibility/platform_toolkit_services.h"
#include "plenum/accessibility/sleeper.h"
#include "plenum/logging/desktop_sdk_sampler.h"
#include "plenum/logging/diagnostic_event_logger.h"
#include "plenum/logging/http_telemetry_transport.h"
#include "plenum/logging/recording_log_debug_file_sink.h"
#include "plenum/logging/telemetry_setup.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

constexpr const char* kApplicationName = "plenum";
constexpr int kProtocolFd = 3;
// The command thread's name in the hang watch.
constexpr const char* kCommandThreadName = "CommandServer.thread";

platform::Platform makePlatform() {
  if (const char* scene = std::getenv("PLENUM_PLATFORM"); scene && *scene) {
    return platform::sim::create(scene).platform;
  }
  return platform::native::create(platform::native::Options{kApplicationName});
}

std::shared_ptr<AxToolkit> makeAxToolkit(const platform::Platform& services, std::shared_ptr<LogContext> log,
                                         const base::Clock& clock) {
  AxToolkitOptions options;
  options.testMode = isTestMode();
  options.reports = AttributeCallReportSwitches::fromEnvironment();
  return AxToolkit::create(platformToolkitServices(services, std::move(log), clock), options);
}

// The dumps of the host commands, into the private runtime directory.
struct TreeDumps {
  std::function<void(const std::string&)> one;
  std::function<void()> all;
};

TreeDumps makeTreeDumps(const std::shared_ptr<AxToolkit>& toolkit, const std::shared_ptr<LogContext>& log) {
  auto directory = base::privateRuntimeDir(kApplicationName);
  if (!directory.ok()) {
    auto logger = std::make_shared<PlenumLogger>(log, std::string(kPlenumSubsystem), "UiScrapingService");
    const std::string why = directory.error().message;
    return {[logger, why](const std::string& name) { logger->error("Failed to dump " + name + ": " + why); },
            [logger, why] { logger->error("Failed to dump the applications: " + why); }};
  }
  auto dumps = std::make_shared<AxTreeDump>(*toolkit, *directory);
  return {[dumps](const std::string& name) { dumps->dumpAXTree(name); }, [dumps] { dumps->dumpAllApplications(); }};
}

void printError(const char* prefix) {
  const std::string line = std::string(prefix) + ": " + std::strerror(errno) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Core files help with crashes of the recording stack; a refusal is only reported.
void prepareStandardStreams() {
  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(RLIMIT_CORE, &unlimited) != 0) {
    printError("setrlimit");
  } else {
    std::printf("Core dump size set to unlimited\n");
  }
  if (std::setvbuf(stdout, nullptr, _IONBF, 0) != 0) printError("setvbuf");
  if (std::setvbuf(stderr, nullptr, _IONBF, 0) != 0) printError("setvbuf");
  // Pipes that hold a whole command line, and the console line that logs it:
  // the host writes a long line at once, and neither side waits for the
  // other piece by piece. Other kinds of descriptor keep what they are.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
      (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(LineReader::kMaxLineLength));
    }
  }
}

}  // namespace

// Descriptor 3 carries the protocol. When the host gave none, a read-only
// placeholder takes the slot, so protocol writes fail (the output-pipe
// failure) instead of reaching whatever the process opens next as number 3.
// Child processes never inherit it. Decided once, at the first call: the
// program calls it before any library initialises (the allocator opens files
// while it starts), and again from runPlenumHost, which gets that answer.
bool reserveProtocolDescriptor() {
  // Plain integers, usable before any constructor: 0 undecided, 1 given, 2 not.
  static int decided = 0;
  if (decided == 0) {
    const bool given = !(fcntl(kProtocolFd, F_GETFD) < 0 && errno == EBADF);
    if (!given) {
      const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (placeholder >= 0 && placeholder != kProtocolFd) {
        ::dup3(placeholder, kProtocolFd, O_CLOEXEC);
        ::close(placeholder);
      }
    }
    const int flags = fcntl(kProtocolFd, F_GETFD);
    if (flags >= 0) fcntl(kProtocolFd, F_SETFD, flags | FD_CLOEXEC);
    decided = given ? 1 : 2;
  }
  return decided == 1;
}

int runPlenumHost(const HostRecordersFactory& recorders) {
  // Protocol lines of up to 1 MiB, and the few copies a line takes on its
  // way to the log, are served from the heap and their memory kept for the
  // next line: a fresh mapping for each would fault in every page anew
  // (most of a large line's cost).
  ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
  // A write to a pipe the host has closed must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const bool protocolGiven = reserveProtocolDescriptor();

  // SIGTERM and SIGINT end the process as "shutdown" does, from a thread of
  // their own.
  ProcessExit ending;
  if (auto handled = handleTerminationSignals([&ending](int signal) { ending.endBySignal(signal); }); !handled) {
    const std::string line = "Termination signals end the process at once: " + handled.error().message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }

  platform::Platform services = makePlatform();
  // A chat message may be being typed on another thread when the process
  // ends: the keyboard stops it and gives back the keys it mapped. Before an
  // orderly end, the core library shuts down the recordings still open and
  // its shutdowns finish their files: they get the time the library's own
  // bounds allow, after as long as a step on the desktop for a chat attempt
  // under way (stopped with the keys), which the shutdowns wait for first.
  ending.beforeEnd("giving back the keys mapped for typing", [keyboard = services.keyboard] {
    if (keyboard) keyboard->shutdown();
  });
  ending.beforeExit(
      "finishing the core library's recordings",
      [] {
        KestrelBridge::shutdownAll();
        KestrelCoreLibrary::joinShutdownThreads();
      },
      KestrelCoreLibrary::kFinishingBound + ProcessExit::kDefaultBound);
  const base::Clock& clock = base::Clock::system();

  auto fileSink = RecordingLogDebugFileSink::create(
      std::make_shared<base::SerialQueue>("RecordingLogDebugFileSinkQueue"), clock, services.systemLog,
      RecordingLogDebugFileSink::Options{[] { return base::privateRuntimeDir(kApplicationName); }, std::nullopt});
  auto logContext = std::make_shared<LogContext>(services.systemLog, fileSink, clock);

  auto httpClient = std::make_shared<base::HttpClient>();
  auto telemetryQueue = std::make_shared<base::SerialQueue>("TelemetryClientQueue");
  const TelemetrySettings telemetrySettings = telemetrySettingsFrom(services.settings.get());
  auto telemetryTransport = std::make_shared<HttpTelemetryTransport>(httpClient, telemetryQueue);
  TelemetrySetup telemetry(TelemetrySetup::Dependencies{
      logContext, telemetrySettings, telemetryQueue, &clock, telemetryTransport,
      [identity = services.machineIdentity] { return HostFacts::collect(identity.get()); }, {}});

  // Crash and hang reports: written into the private runtime folder, sent
  // at the next start.
  auto reportsFolder = base::privateRuntimeDir(kApplicationName);
  HostHangWatch hangWatch(HostHangWatch::Options{
      reportsFolder ? std::optional(*reportsFolder) : std::nullopt,
      {telemetrySettings, telemetryTransport, &clock,
       PlenumLogger(logContext, std::string(kPlenumSubsystem), "CrashReporter")},
      telemetry.telemetryGlobalAttributes(),
      base::processEnvironment()});
  MainRunLoop mainLoop;
  ProcessControl process{[&ending](int status) { ending.exit(status); }, [&ending] { ending.abort(); },
                         [&mainLoop] { mainLoop.terminate(HostOutput::kFailureExitStatus); },
                         [&ending] { ending.begin(); }};

  // The output queue and the event queue each get a thread of their own, so
  // that waiting on one never starves the other.
  base::ThreadPool outputThread(1);
  base::ThreadPool callbackThread(1);
  TelemetryLogRelay relay;
  auto outputQueue = std::make_shared<base::SerialQueue>("ai.plenum.dsdk.output", outputThread);
  HostOutput output(HostOutput::Options{kProtocolFd, STDERR_FILENO, outputQueue, &base::ThreadPool::shared(), &relay,
                                        process});
  HostProtocolWriter writer(output, relay);
  // Without its output the process can answer nothing: it ends as it does
  // when the output fails.
  if (!protocolGiven) output.reportOutputFailure(EBADF);

  auto callbackQueue = std::make_shared<base::SerialQueue>("PlenumDesktopSdk.callbackQueue", callbackThread);
  auto commandActivity = std::make_shared<base::TaskActivity>();
  hangWatch.watch(kCommandThreadName, commandActivity);
  for (const auto& queue : {outputQueue, callbackQueue}) hangWatch.watch(queue->name(), queue->activity(), queue);
  auto permissionWaits = std::make_shared<base::SerialQueue>("PermissionsService.waits");
  auto networkMonitorQueue = std::make_shared<base::SerialQueue>("PlenumDesktopSdk.networkMonitor");
  KestrelCoreLibrary coreLibrary(logContext);
  auto axToolkit = makeAxToolkit(services, logContext, clock);
  const TreeDumps dumps = makeTreeDumps(axToolkit, logContext);
  auto chat = std::make_shared<ChatSender>(*axToolkit);
  const HostRecorders platformRecorders =
      recorders ? recorders(HostServices{services, logContext, httpClient, clock, axToolkit, chat}) : HostRecorders{};
  const DetectorFactory detectors = hangWatch.watching(DetectorFactory{
      [&](const PlenumDesktopSdkConfig& config, EventSink& events, const DetectorSupport& support) {
        Detectors made;
        if (platformRecorders.detectors.create) made = platformRecorders.detectors.create(config, events, support);
        if (auto test = TestMeetingDetector::createIfEnabled(config, events, {httpClient, logContext, &clock, chat})) {
          made.wholeDesktop = std::move(test);
        }
        return made;
      },
      platformRecorders.detectors.createZoomWeb, platformRecorders.detectors.createZoomInstall});
  // Virtual time does not reach this process: tests of the whole process
  // shorten the network watch's waits with the test speed factor.
  auto networkDelay = [](base::Duration delay) {
    return isTestMode() ? base::Duration(applyTestSpeedModifier(std::chrono::nanoseconds(delay))) : delay;
  };
  CommandServer server(CommandServer::Dependencies{
      &writer, &relay,
      [&](const PlenumDesktopSdkConfig& config) {
        auto sdk = std::make_shared<PlenumDesktopSdk>(
            config, PlenumDesktopSdk::Dependencies{
                        logContext, &telemetry, callbackQueue, &coreLibrary, detectors,
                        [&](EventSink& events) {
                          return PlatformPermissionsService::create(
                              {services.permissions, &events, logContext, permissionWaits,
                               applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(1)))});
                        },
                        &base::ThreadPool::shared(),
                        platformRecorders.resetAudioBufferPoolLog,
                        services.systemSleep,
                        services.networkPaths,
                        networkMonitorQueue,
                        [&](const PlenumDesktopSdkConfig& config) -> std::shared_ptr<Startable> {
                          auto sampler = DesktopSdkSampler::create(
                              {httpClient, logContext,
                               []() -> std::optional<std::filesystem::path> {
                                 auto dir = base::privateRuntimeDir(kApplicationName);
                                 return dir ? std::optional(*dir) : std::nullopt;
                               },
                               std::make_shared<base::SerialQueue>("DesktopSdkMemoryProfilingQueue")});
                          return DesktopSdkFeaturePoller::create(
                              {config.apiUrl,
                               services.machineIdentity ? services.machineIdentity->machineUuid() : std::nullopt,
                               httpClient, std::make_shared<base::SerialQueue>("DesktopSdkFeaturePollerQueue"),
                               sampler, logContext, DesktopSdkFeaturePoller::disabledByEnvironment()});
                        },
                        [&]() -> std::shared_ptr<DiagnosticEventLogger> {
                          auto dir = base::privateRuntimeDir(kApplicationName);
                          if (!dir) return nullptr;
                          return DiagnosticEventLogger::create(
                              {logContext, *dir, std::make_shared<base::SerialQueue>("DiagnosticEventLoggerQueue"),
                               std::make_shared<base::SerialQueue>("DiagnosticEventLoggerTimerQueue"),
                               applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(10)))});
                        },
                        networkDelay(SystemConditionWatch::kStatusDelay),
                        networkDelay(SystemConditionWatch::kDisconnectStopDelay)});
        // Reports from now on carry what "init" told (the SDK version).
        hangWatch.initialized(telemetry.telemetryGlobalAttributes());
        return sdk;
      },
      &base::ThreadPool::shared(), std::chrono::seconds(120), process, {}, dumps.one, dumps.all,
      commandActivity.get(), [&hangWatch] { hangWatch.commandBegun(); }});

  std::thread commandThread([&] {
    prepareStandardStreams();
    LineReader input(STDIN_FILENO);
    server.run(input);
    // The end of input does not make a failed output a success.
    ending.exit(output.pipeFailed() ? HostOutput::kFailureExitStatus : 0);
  });
  commandThread.detach();

  ending.exit(mainLoop.run());
}

}  // namespace plenum
