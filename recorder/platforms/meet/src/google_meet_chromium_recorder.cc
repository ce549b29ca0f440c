#include "plenum/meet/google_meet_chromium_recorder.h"

namespace plenum {

GoogleMeetChromiumRecorder::GoogleMeetChromiumRecorder(const PlenumDesktopSdkConfig& config,
                                                       const RecorderEnvironment& environment,
                                                       const std::vector<ChromiumAppInfo>& browsers,
                                                       const SourcesFor& sourcesFor) {
  for (const auto& browser : browsers) {
    children_.push_back(GoogleMeetRecorder::create(config, environment, browser, sourcesFor(browser)));
  }
}

void GoogleMeetChromiumRecorder::start() {
  for (const auto& child : children_) child->start();
}

void GoogleMeetChromiumRecorder::setSystemAudioPermFlag() {
  for (const auto& child : children_) child->setSystemAudioPermFlag();
}

bool GoogleMeetChromiumRecorder::startRecording(const std::string& windowId, const std::string& uploadToken,
                                                const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  bool started = false;
  for (const auto& child : children_) {
    if (child->startRecording(windowId, uploadToken, realtimeEndpoints)) started = true;
  }
  return started;
}

void GoogleMeetChromiumRecorder::stopAllRecordings(RecordingStopReason reason) {
  for (const auto& child : children_) child->stopAllRecordings(reason);
}

void GoogleMeetChromiumRecorder::stopRecording(const std::string& windowId) {
  for (const auto& child : children_) child->stopRecording(windowId);
}

void GoogleMeetChromiumRecorder::pauseRecording(const std::string& windowId) {
  for (const auto& child : children_) child->pauseRecording(windowId);
}

void GoogleMeetChromiumRecorder::resumeRecording(const std::string& windowId) {
  for (const auto& child : children_) child->resumeRecording(windowId);
}

void GoogleMeetChromiumRecorder::uploadRecording(const std::string& windowId) {
  for (const auto& child : children_) child->uploadRecording(windowId);
}

}  // namespace plenum
