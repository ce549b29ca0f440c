#include "plenum/meet/google_meet_chromium_recorder.h"

namespace plenum {

GoogleMeetChromiumRecorder::GoogleMeetChromiumRecorder(const PlenumDesktopSdkConfig& config,
                                                       const RecorderEnvironment& environment,
                                                       const std::vector<ChromiumAppInfo>& browsers,
                                                       const SourcesFor& sourcesFor)
    : BrowserFanOut(perBrowser(browsers, [&](const ChromiumAppInfo& browser) {
        return GoogleMeetRecorder::create(config, environment, browser, sourcesFor(browser));
      })) {}

}  // namespace plenum
