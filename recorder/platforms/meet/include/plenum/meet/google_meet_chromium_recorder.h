#pragma once
// GoogleMeetChromiumRecorder: Google Meet in every supported Chromium-family
// browser at once. It holds one GoogleMeetRecorder per entry of
// supportedChromiumApps(), in table order, and forwards each host command to
// all of them in that order; each child runs its own loop, watcher and
// shutdown hold and reports its own events.
//
// startRecording asks every child and is true when at least one started a
// recording; a child that fails stops the round and its error goes to the
// caller. Stop, pause and resume reach every child; only the one recording
// the named meeting acts. Thread-safe: the children are made once and only
// read afterwards.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plenum/core/meeting_detector.h"
#include "plenum/meet/google_meet_recorder.h"

namespace plenum {

class GoogleMeetChromiumRecorder final : public MeetingDetector {
 public:
  using SourcesFor = std::function<GoogleMeetRecorder::Sources(const ChromiumAppInfo& browser)>;

  // One child per browser of `browsers`, each with the sources `sourcesFor`
  // makes for it.
  GoogleMeetChromiumRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                             const std::vector<ChromiumAppInfo>& browsers, const SourcesFor& sourcesFor);

  void start() override;
  void setSystemAudioPermFlag() override;
  bool startRecording(const std::string& windowId, const std::string& uploadToken,
                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) override;
  void stopAllRecordings(RecordingStopReason reason) override;
  void stopRecording(const std::string& windowId) override;
  void pauseRecording(const std::string& windowId) override;
  void resumeRecording(const std::string& windowId) override;
  void uploadRecording(const std::string& windowId) override;

  const std::vector<std::shared_ptr<GoogleMeetRecorder>>& children() const { return children_; }

 private:
  std::vector<std::shared_ptr<GoogleMeetRecorder>> children_;
};

}  // namespace plenum
