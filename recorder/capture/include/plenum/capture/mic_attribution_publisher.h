#pragma once
// MicAttributionPublisher: what the two microphone-use monitors share: the
// subscribers (each with the program it cares about), the last list of
// attributions ("mic:" + the program's attribution id) that was published, the source's
// health and readiness. A subscriber that joins after a list was published
// gets that list at once, on its own thread. Handlers are always called
// outside the lock. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "plenum/capture/application_program.h"

namespace plenum {

enum class MicSourceHealth { ok, error };

using AttributionHandler = std::function<void(const std::vector<std::string>& attributions)>;

// "mic:" followed by the program's attribution id.
std::string micAttribution(const ApplicationProgram& program);

class MicAttributionPublisher {
 public:
  // Stores the handler; calls it at once with the last list, when there is
  // one. `program` is the one the subscriber cares about (none: any).
  base::Uuid subscribe(std::optional<ApplicationProgram> program, AttributionHandler handler);
  void unsubscribe(const base::Uuid& id);

  // Stores the list as the last one and calls every handler with it.
  void publish(const std::vector<std::string>& attributions);

  // Each program some subscriber cares about, once.
  std::vector<ApplicationProgram> subscribedPrograms() const;
  std::optional<std::vector<std::string>> lastAttributions() const;

  MicSourceHealth healthState() const;
  // Sets the health; returns the previous one.
  MicSourceHealth setHealthState(MicSourceHealth health);
  bool ready() const;
  void markReady();

 private:
  mutable std::mutex mutex_;
  std::map<base::Uuid, std::pair<std::optional<ApplicationProgram>, AttributionHandler>> subscribers_;
  std::optional<std::vector<std::string>> lastAttributions_;
  MicSourceHealth health_ = MicSourceHealth::ok;
  bool ready_ = false;
};

}  // namespace plenum
