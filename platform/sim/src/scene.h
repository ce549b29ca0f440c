#pragma once
// Scene: the parsed contents of a scene file, checked and ready to be applied
// onto a Desktop. Internal to platform::sim.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/login_items.h"
#include "platform/settings_store.h"
#include "platform/workspace.h"

namespace platform::sim {

struct Scene {
  std::vector<RunningApplication> applications;
  std::optional<int> frontmost;
  std::vector<std::pair<std::string, SettingValue>> settings;
  std::vector<std::pair<std::string, std::string>> secrets;
  std::vector<std::pair<std::string, std::string>> permissions;
  std::optional<LoginItemStatus> loginItem;
  std::vector<int> alertAnswers;
  // A null error clears a failure.
  std::vector<std::pair<std::string, std::optional<base::Error>>> failures;
};

// Errors have the code "sim.scene" and name the section and the problem.
base::Result<Scene> parseScene(std::string_view json);

}  // namespace platform::sim
