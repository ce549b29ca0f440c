#pragma once
// The shapes of the meeting-platform detectors as the SDK object drives
// them. Each platform's detector implements MeetingDetector; the
// whole-desktop recorder adds the prepared pseudo-meeting; the Zoom web
// detector and the Zoom install detector only start. Implementations are
// thread-safe: the SDK object calls them from the command thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plenum/core/meeting.h"
#include "plenum/core/realtime_endpoint.h"

namespace plenum {

class DiagnosticEventLogger;
class EventSink;
struct PlenumDesktopSdkConfig;

class Startable {
 public:
  virtual ~Startable() = default;
  virtual void start() = 0;
};

class MeetingDetector : public Startable {
 public:
  // Records that system-audio capture is allowed.
  virtual void setSystemAudioPermFlag() = 0;
  // True when this detector has a meeting for the window and started
  // recording it; throws when the start fails.
  virtual bool startRecording(const std::string& windowId, const std::string& uploadToken,
                              const std::vector<RealtimeEndpoint>& realtimeEndpoints) = 0;
  virtual void stopAllRecordings(RecordingStopReason reason) = 0;
  // Stop, pause and resume act only on this detector's recording of the
  // meeting `windowId` names; any other id leaves its recording alone.
  virtual void stopRecording(const std::string& windowId) = 0;
  virtual void pauseRecording(const std::string& windowId) = 0;
  virtual void resumeRecording(const std::string& windowId) = 0;
  virtual void uploadRecording(const std::string& windowId) = 0;
};

class WholeDesktopDetector : public MeetingDetector {
 public:
  // Creates the whole-desktop meeting and returns its window id.
  virtual std::string prepareDesktopAudioRecording() = 0;
  // The meeting ids the whole-desktop recorder knows, the prepared ones included.
  virtual std::vector<std::string> detectedMeetingIds() const = 0;
};

// The SDK object's detectors. A slot left empty is a platform this build
// does not detect.
struct Detectors {
  std::shared_ptr<MeetingDetector> zoom;
  std::shared_ptr<MeetingDetector> googleMeetChromium;
  std::shared_ptr<MeetingDetector> googleMeetSafari;
  std::shared_ptr<WholeDesktopDetector> wholeDesktop;
  std::shared_ptr<MeetingDetector> slack;
  std::shared_ptr<MeetingDetector> teams;
  std::shared_ptr<MeetingDetector> teamsWebChromium;
};

// What the SDK object offers the detectors it makes, besides its events.
struct DetectorSupport {
  // True for less than a second after the machine announced its sleep (a
  // poll pass is then skipped). Callable from any thread.
  std::function<bool()> isEnteringSleep;
  // Where in-meeting recorders install their diagnostic-event uploaders;
  // null when the process has no diagnostic event log.
  std::shared_ptr<DiagnosticEventLogger> diagnosticEvents;
};

struct DetectorFactory {
  // Creates the detectors in the order Zoom, Meet Chromium, Meet Safari,
  // whole desktop, Slack, Teams, Teams web. `events` outlives them.
  std::function<Detectors(const PlenumDesktopSdkConfig&, EventSink& events, const DetectorSupport& support)> create;
  // The Zoom web detector, made only when the configuration asks for it.
  std::function<std::shared_ptr<Startable>(const PlenumDesktopSdkConfig&, EventSink& events,
                                           const DetectorSupport& support)>
      createZoomWeb;
  // The Zoom install detector, made at creation and started only when the
  // configuration asks for it ("zoom_install_detection").
  std::function<std::shared_ptr<Startable>(const PlenumDesktopSdkConfig&, EventSink& events)> createZoomInstall;
};

}  // namespace plenum
