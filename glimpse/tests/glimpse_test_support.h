#pragma once
// Shared pieces of the library's tests: a simulated desktop with the
// accessibility permission granted and a scene applied, and the lines of a
// dump file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/ax_trees.h"
#include "platform/sim/sim_platform.h"
#include "testing/file_lines.h"

namespace glimpse::test {

using qmtest::fileLines;

inline platform::sim::SimPlatform desktopWith(const std::string& scene) {
  auto sim = platform::sim::create();
  sim.desktop->setPermission("accessibility", "authorized");
  auto applied = sim.desktop->apply(scene);
  EXPECT_TRUE(applied.ok()) << (applied.ok() ? "" : applied.error().message);
  return sim;
}

inline std::vector<nlohmann::json> jsonLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> lines;
  for (const auto& line : fileLines(path)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace glimpse::test
