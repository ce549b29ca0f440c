// The process entry of Quillmate. A start with an address of the
// application's URL scheme (or a second start) hands over to the running
// instance and exits; otherwise it builds the platform and runs the
// application until "Quit".

#include <QApplication>
#include <iostream>
#include <string_view>

#include "base/runtime_dir.h"
#include "platform/native/native_platform.h"
#include "platform/native/session_kind.h"
#include "platform/native/url_scheme_handler.h"
#include "platform/sim/sim_platform.h"
#include "quill/application/application.h"
#include "quill/core/instance_channel.h"
#include "quill/interface/qt_alerts.h"
#include "quill/interface/qt_pasteboard.h"

// GLib keeps allocations of its library constructors for the life of the
// process; under the leak checker they are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace {

platform::Platform makePlatform(const quill::EnvironmentLookup& env) {
  if (auto scene = env("QUILLMATE_PLATFORM"); scene && !scene->empty()) {
    return platform::sim::create(std::filesystem::path(*scene)).platform;
  }
  platform::Platform platform = platform::native::create({.applicationName = "quillmate", .displayName = "Quillmate"});
  platform.alerts = std::make_shared<quill::QtAlerts>();
  platform.pasteboard = std::make_shared<quill::QtPasteboard>();
  return platform;
}

// `quillmate --toggle-recording` and `quillmate --cancel-recording`: what
// desktop shortcuts run where no program may grab keys. Start, stop or
// cancel a dictation in the running instance; start nothing themselves.
int recordingRequest(const std::filesystem::path& socket, bool cancel) {
  using Outcome = quill::InstanceChannel::HandOver::Outcome;
  const auto answer = cancel ? quill::InstanceChannel::cancelRecording(socket)
                             : quill::InstanceChannel::toggleRecording(socket);
  const std::string what = cancel ? "cancel" : "toggle";
  switch (answer.outcome) {
    case Outcome::accepted:
      std::cout << "ok" << std::endl;
      return 0;
    case Outcome::noInstance:
      std::cerr << "❌ Quillmate is not running" << std::endl;
      return 1;
    case Outcome::refused:
      std::cerr << "❌ The running Quillmate refused to " << what << " the recording: " << answer.reason << std::endl;
      return 1;
    case Outcome::unanswered:
      std::cerr << "❌ The " << what << " request to the running Quillmate was not acknowledged: " << answer.reason
                << std::endl;
      return 1;
  }
  return 1;
}

// The running program handles the "quillmate" scheme, so that the browser
// hands the sign-in's answer to it.
std::string registerUrlScheme() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "⚠️ The quillmate: address scheme was not registered: " + error.message();
  auto registered = platform::native::registerUrlSchemeHandler(
      platform::native::UrlSchemeHandlerOptions::fromEnvironment("quillmate", "quillmate", "Quillmate", program));
  if (!registered.ok()) return "⚠️ The quillmate: address scheme was not registered: " + registered.error().message;
  return registered->description;
}

}  // namespace

int main(int argc, char** argv) {
  const auto env = quill::processEnvironment();
  const auto url = quill::urlArgument(argc, argv);

  auto runtimeDir = base::privateRuntimeDir("quillmate");
  if (!runtimeDir.ok()) {
    std::cerr << "❌ No private runtime directory: " << runtimeDir.error().message << std::endl;
    return 1;
  }
  if (argc == 2 && (std::string_view(argv[1]) == "--toggle-recording" ||
                    std::string_view(argv[1]) == "--cancel-recording")) {
    return recordingRequest(*runtimeDir / quill::InstanceChannel::kSocketName,
                            std::string_view(argv[1]) == "--cancel-recording");
  }
  using Outcome = quill::InstanceChannel::HandOver::Outcome;
  const auto handOver = quill::InstanceChannel::handOver(*runtimeDir / quill::InstanceChannel::kSocketName, url);
  switch (handOver.outcome) {
    case Outcome::noInstance:
      break;
    case Outcome::accepted:
      std::cout << "🔗 Handed over to the running Quillmate" << std::endl;
      return 0;
    case Outcome::refused:
      std::cerr << "❌ The running Quillmate refused the hand-over: " << handOver.reason << std::endl;
      return 1;
    case Outcome::unanswered:
      std::cerr << "❌ The hand-over to the running Quillmate was not acknowledged: " << handOver.reason << std::endl;
      return 1;
  }

  // On a Wayland session: an X11 client through XWayland, unless the user
  // chose the toolkit's platform.
  platform::native::prepareDisplayConnection();
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmate"));
  QApplication::setApplicationVersion(QStringLiteral(QUILLMATE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quillmate"));
  QApplication::setQuitOnLastWindowClosed(false);

  const bool simulated = env("QUILLMATE_PLATFORM").has_value() && !env("QUILLMATE_PLATFORM")->empty();
  quill::Application app({.platform = makePlatform(env),
                          .environment = env,
                          .runtimeDir = *runtimeDir,
                          .registerUrlScheme = simulated ? std::function<std::string()>() : registerUrlScheme});
  if (!app.start(url)) return 1;
  const int code = QApplication::exec();
  app.shutdown();
  return code;
}
