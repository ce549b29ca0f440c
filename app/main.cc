// The process entry of Quillmate. A start with an address of the
// application's URL scheme (or a second start) hands over to the running
// instance and exits; otherwise it builds the platform and runs the
// application until "Quit".

#include <QApplication>
#include <iostream>

#include "base/runtime_dir.h"
#include "platform/native/native_platform.h"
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

}  // namespace

int main(int argc, char** argv) {
  const auto env = quill::processEnvironment();
  const auto url = quill::urlArgument(argc, argv);

  auto runtimeDir = base::privateRuntimeDir("quillmate");
  if (!runtimeDir.ok()) {
    std::cerr << "❌ No private runtime directory: " << runtimeDir.error().message << std::endl;
    return 1;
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

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmate"));
  QApplication::setApplicationVersion(QStringLiteral(QUILLMATE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quillmate"));
  QApplication::setQuitOnLastWindowClosed(false);

  quill::Application app({.platform = makePlatform(env), .environment = env, .runtimeDir = *runtimeDir});
  if (!app.start(url)) return 1;
  const int code = QApplication::exec();
  app.shutdown();
  return code;
}
