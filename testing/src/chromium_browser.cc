#include "testing/chromium_browser.h"

#include <unistd.h>

namespace qmtest {

std::vector<std::string> chromiumArguments(const ChromiumOptions& options) {
  std::vector<std::string> arguments;
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");
  arguments.insert(arguments.end(), {"--user-data-dir=" + options.userDataDir.string(), "--no-first-run",
                                     "--no-default-browser-check", "--password-store=basic",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--disable-gpu"});
  if (options.forceRendererAccessibility) arguments.push_back("--force-renderer-accessibility");
  if (!options.loopbackHosts.empty()) {
    std::string rules;
    for (const auto& [host, port] : options.loopbackHosts) {
      if (!rules.empty()) rules += ", ";
      rules += "MAP " + host + " 127.0.0.1:" + std::to_string(port);
    }
    arguments.push_back("--host-resolver-rules=" + rules);
    arguments.push_back("--ignore-certificate-errors");
  }
  arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
  if (!options.url.empty()) arguments.push_back(options.asApp ? "--app=" + options.url : options.url);
  return arguments;
}

ChromiumBrowser::ChromiumBrowser(const DesktopSession& session, const ChromiumOptions& options,
                                 const std::map<std::string, std::string>& environment)
    : program_(session, kChromiumProgram, chromiumArguments(options), environment) {}

}  // namespace qmtest
