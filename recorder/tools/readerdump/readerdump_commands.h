#pragma once
// The commands of readerdump. Each takes its arguments (after the command
// name), prints JSON lines on standard output, messages on standard error,
// and returns the exit status.

#include <string>
#include <vector>

namespace readerdump {

struct Command {
  const char* name;
  const char* usage;  // the arguments, for the usage text
  int (*run)(const std::vector<std::string>& arguments);
};

// meet CONFIG_DIR
int dumpMeet(const std::vector<std::string>& arguments);

// teams-link CONFIG_DIR: {"url": "<link>" or null}, with the record the scan
// selected and its tier when there is one.
int dumpTeamsLink(const std::vector<std::string>& arguments);

}  // namespace readerdump
