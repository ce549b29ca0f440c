#pragma once
// PipeWireService: the session's PipeWire daemon and its session manager
// (WirePlumber, started once the daemon answers), started in a
// DesktopSession as a desktop starts them, for
// tests of screen casts. The constructor returns once the session manager
// is connected to the daemon (so streams asked for from then on are linked),
// or after kStepLimit; ready() tells which. Both end with the object. Their
// output goes to `folder` (pipewire.txt, wireplumber.txt), which log()
// shows.

#include <filesystem>
#include <utility>
#include <vector>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/desktop_session.h"
#include "testing/spawned_program.h"

namespace qmtest {

// What pw-dump shows of the PipeWire daemon that `environment` names
// (XDG_RUNTIME_DIR); not an array while no daemon answers.
nlohmann::json pipeWireObjects(const std::vector<std::pair<std::string, std::string>>& environment);

class PipeWireService {
 public:
  PipeWireService(const DesktopSession& session, const std::filesystem::path& folder);

  bool ready() const { return ready_; }
  // What the daemon and the session manager wrote.
  std::string log() const;

 private:
  std::filesystem::path folder_;
  SpawnedProgram pipewire_;
  std::unique_ptr<SpawnedProgram> wireplumber_;  // once the daemon answers
  bool ready_ = false;
};

}  // namespace qmtest
