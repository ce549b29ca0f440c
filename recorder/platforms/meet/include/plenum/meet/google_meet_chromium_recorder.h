#pragma once
// GoogleMeetChromiumRecorder: Google Meet in every supported Chromium-family
// browser at once. It holds one GoogleMeetRecorder per entry of
// supportedChromiumApps(), in table order, and forwards each host command to
// all of them in that order (BrowserFanOut); each child runs its own loop,
// watcher and shutdown hold and reports its own events.

#include <functional>
#include <vector>

#include "plenum/frame/browser_fan_out.h"
#include "plenum/meet/google_meet_recorder.h"

namespace plenum {

class GoogleMeetChromiumRecorder final : public BrowserFanOut<GoogleMeetRecorder> {
 public:
  using SourcesFor = std::function<GoogleMeetRecorder::Sources(const ChromiumAppInfo& browser)>;

  // One child per browser of `browsers`, each with the sources `sourcesFor`
  // makes for it.
  GoogleMeetChromiumRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                             const std::vector<ChromiumAppInfo>& browsers, const SourcesFor& sourcesFor);
};

}  // namespace plenum
