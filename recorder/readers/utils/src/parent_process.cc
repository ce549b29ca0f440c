#include "plenum/utils/parent_process.h"

#include <unistd.h>

#include "platform/workspace.h"

namespace plenum {

std::optional<std::string> parentProcessName(const platform::Workspace& workspace) {
  const int parent = static_cast<int>(getppid());
  for (const auto& application : workspace.runningApplications()) {
    if (application.pid == parent) {
      if (application.name.empty()) return std::nullopt;
      return application.name;
    }
  }
  return std::nullopt;
}

}  // namespace plenum
