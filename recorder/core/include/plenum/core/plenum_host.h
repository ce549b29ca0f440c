#pragma once
// The entry of plenumhost: sets up the process (broken-pipe signal ignored
// from the start, platform services, logging, the protocol writer on
// descriptor 3), runs the command server on standard input on its own thread
// and the main run loop on the calling thread. Returns only through the
// process's exit paths:
//   end of standard input  "Exiting normally! Stdin has closed."  status 0
//   "shutdown"             success response, "Shutdown complete. Exiting..."  status 0
//   "unexpectedShutdown"   abnormal termination, no response
//   a failed write on descriptor 3  the failure on standard error and in the
//                          log; 3 s later the orderly termination, status 32
// Each of them first stops a chat message being typed and gives back the
// keys the keyboard mapped for it (see ProcessExit).
//
// The platform is the native desktop, or the simulated one when
// PLENUM_PLATFORM names a scene file.
//
// The meeting-platform recorders are linked in by the program: `recorders`
// makes them once the process's services exist. In test mode,
// PLENUM_TEST_DETECTOR=1 puts the test detector in the whole-desktop slot.
//
// Crashes and hangs leave reports in the private runtime folder, sent at the
// next start (HostHangWatch); the hang watch looks at the command thread,
// the output and callback queues and the queues of the detectors.

#include <functional>
#include <memory>

#include "plenum/core/meeting_detector.h"

namespace base {
class Clock;
class HttpClient;
}  // namespace base

namespace platform {
struct Platform;
}

namespace plenum {

class AxToolkit;
class ChatSender;
class LogContext;

// The process's services, for the recorders it is built with.
struct HostServices {
  const platform::Platform& platform;
  std::shared_ptr<LogContext> logContext;
  std::shared_ptr<base::HttpClient> http;
  const base::Clock& clock;
  // The accessibility toolkit over the platform's desktop (searches, mouse,
  // chat sending, scraping scripts); it lives as long as the process.
  std::shared_ptr<AxToolkit> accessibility;
  // Posts chat messages into meeting applications through that toolkit.
  std::shared_ptr<ChatSender> chat;
};

// What the meeting-platform recorders add to the process.
struct HostRecorders {
  DetectorFactory detectors;
  // Lets the capture buffer pool log its oversize line again; called first
  // thing in every recording request.
  std::function<void()> resetAudioBufferPoolLog;
};

using HostRecordersFactory = std::function<HostRecorders(const HostServices& services)>;

int runPlenumHost(const HostRecordersFactory& recorders = {});

// Claims descriptor 3 for the protocol: true when the host gave it; when it
// did not, a placeholder holds the number, so nothing the process opens
// later is taken for the protocol pipe. Decided at the first call, which the
// program makes before any library initialises; async-signal-safe calls
// only, no allocation.
bool reserveProtocolDescriptor();

}  // namespace plenum
