#include "plenum/readers/safari_tabs.h"

namespace plenum {

SafariTabs getSafariTabUrls(const ReaderEnvironment& environment) {
  if (environment.isTestMode && environment.isTestMode()) {
    const auto state = environment.diagnosticState ? environment.diagnosticState() : std::nullopt;
    return {true, state && state->safariTabs ? *state->safariTabs : std::vector<std::string>{}};
  }
  return {};
}

}  // namespace plenum
