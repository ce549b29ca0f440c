#pragma once
// CoreLibrary: the process-wide start of the core recording library, as the
// SDK object sees it. The process entry hands in the real one
// (KestrelCoreLibrary); tests hand in their own.

#include <string>

namespace plenum {

class EventSink;

class CoreLibrary {
 public:
  virtual ~CoreLibrary() = default;
  // Routes the library's events to `sink` from now on, registers its log and
  // event functions and boots it with the API base address. True when it booted.
  virtual bool boot(const std::string& apiUrl, EventSink* sink) = 0;
  // Stops routing events to `sink`; waits for a delivery in progress.
  virtual void detach(EventSink* sink) = 0;
};

}  // namespace plenum
