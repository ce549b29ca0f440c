// readerdump COMMAND ARGS...: what the recorder's readers find in other
// programs' data, one JSON object a line.
//   meet CONFIG_DIR   the live Meet meetings of a browser's config folder
//                     (the folder holding Default/), then the outcome
//   teams-link CONFIG_DIR   the Teams meeting link the Teams web detector
//                     resolves from a browser's config folder (scanned by
//                     the core library, as plenumhost scans it)

#include <cstdio>
#include <string>
#include <vector>

#include "readerdump_commands.h"

namespace {

const readerdump::Command kCommands[] = {
    {"meet", "CONFIG_DIR", readerdump::dumpMeet},
    {"teams-link", "CONFIG_DIR", readerdump::dumpTeamsLink},
};

int usage() {
  std::fprintf(stderr, "usage:\n");
  for (const auto& command : kCommands) std::fprintf(stderr, "  readerdump %s %s\n", command.name, command.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string name = argv[1];
  for (const auto& command : kCommands) {
    if (name == command.name) return command.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  return usage();
}
