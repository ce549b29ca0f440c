#pragma once
// Scene: the parsed contents of a scene file, checked and ready to be applied
// onto a Desktop. Internal to platform::sim.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ax_tree.h"
#include "base/result.h"
#include "platform/login_items.h"
#include "platform/pasteboard.h"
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
  std::vector<std::pair<std::string, std::string>> permissionRequests;
  std::optional<AXScene> accessibility;
  std::optional<PasteboardContents> pasteboard;
  // Set: what replaces the product's pasteboard writes (nullopt: nothing).
  std::optional<std::optional<std::string>> pasteboardReplacement;
  std::optional<float> microphoneLevel;
};

// For the section parsers: a problem in the section being parsed (the
// section's name is added on the way out), and checked reads of JSON values.
struct SceneError {
  std::string message;
};
[[noreturn]] void reject(std::string message);
const nlohmann::json& expect(const nlohmann::json& value, int type, const char* what);
std::string text(const nlohmann::json& value, const char* what);
int integer(const nlohmann::json& value, const char* what);

// Section parsers that live in their own files.
void parseAccessibility(const nlohmann::json& section, Scene& scene);

// Errors have the code "sim.scene" and name the section and the problem.
base::Result<Scene> parseScene(std::string_view json);

}  // namespace platform::sim
