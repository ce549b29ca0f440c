#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "plenum/teams/teams_web_link.h"
#include "readerdump_commands.h"

namespace readerdump {

int dumpTeamsLink(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) {
    std::fputs("usage: readerdump teams-link CONFIG_DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = arguments[0];
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "readerdump: %s is no folder\n", arguments[0].c_str());
    return 1;
  }
  const auto scan = plenum::TeamsWebLinkResolver::resolveNow(folder, base::Clock::system().now());
  if (!scan) {
    std::fprintf(stderr, "readerdump: %s\n", scan.error().c_str());
    return 1;
  }
  // "url" is what the detector takes: a meeting that started more than 12
  // hours ago is an old one. "selected" is the record the scan chose.
  nlohmann::json line = {{"url", nullptr}};
  if (const auto& found = *scan) {
    if (plenum::TeamsWebLinkResolver::acceptable(*found)) line["url"] = found->url;
    line["selected"] = found->url;
    line["tier"] = found->tier ? nlohmann::json(*found->tier) : nlohmann::json(nullptr);
  }
  std::puts(line.dump().c_str());
  return 0;
}

}  // namespace readerdump
