#pragma once
// What the Teams detectors (app and web) hand their recording maker: the
// accessibility elements of the call windows, in order, and the request of
// a recording of the detected meeting in them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plenum/frame/recorder_reports.h"
#include "plenum/teams/teams_meeting_recording.h"

namespace plenum {

template <class Window>
std::vector<std::shared_ptr<AXUIWrapper>> windowElements(const std::vector<Window>& windows) {
  std::vector<std::shared_ptr<AXUIWrapper>> elements;
  elements.reserve(windows.size());
  for (const auto& window : windows) elements.push_back(window.element);
  return elements;
}

// A recording of `meeting` in `windows`, of the process `pid` named
// `processName`, reporting through `reports`; no share picker.
template <class Window>
TeamsRecordingRequest teamsRecordingRequest(std::shared_ptr<Meeting> meeting, const PlenumDesktopSdkConfig& config,
                                            const std::vector<Window>& windows, const std::string& uploadToken,
                                            const std::vector<RealtimeEndpoint>& realtimeEndpoints,
                                            std::optional<int> pid, std::string processName,
                                            RecorderReports reports) {
  TeamsRecordingRequest request;
  request.meeting = std::move(meeting);
  request.config = config;
  request.windows = windowElements(windows);
  request.uploadToken = uploadToken;
  request.realtimeEndpoints = realtimeEndpoints;
  if (pid) request.targetPid = static_cast<std::int32_t>(*pid);
  request.processName = std::move(processName);
  request.onDone = std::move(reports.onDone);
  request.onError = std::move(reports.onError);
  return request;
}

}  // namespace plenum
