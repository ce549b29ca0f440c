#include "plenum/capture/application_program.h"

#include <algorithm>

namespace plenum {

bool ApplicationProgram::matches(const platform::ProcessInfo& process) const {
  if (process.applicationId.empty() || process.applicationId != applicationId) return false;
  if (programFolders.empty()) return true;
  return std::any_of(programFolders.begin(), programFolders.end(), [&](const std::string& folder) {
    return process.executable.size() > folder.size() && process.executable.compare(0, folder.size(), folder) == 0;
  });
}

std::string ApplicationProgram::attributionId() const {
  if (programFolders.empty()) return applicationId;
  std::string paths;
  for (const auto& folder : programFolders) paths += (paths.empty() ? "" : ":") + folder + applicationId;
  return paths;
}

}  // namespace plenum
