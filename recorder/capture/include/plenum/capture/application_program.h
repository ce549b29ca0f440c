#pragma once
// ApplicationProgram: which processes belong to one application, as the
// process watcher and the microphone monitors tell them apart. A process
// belongs when its application id (on Linux its executable's file name) is
// the program's and, when folders are given, its executable lies in one of
// them: browsers that share a program name (Google Chrome and Chrome Beta
// both run "chrome") are told apart by where their program lies. A value
// type; thread-safe.

#include <string>
#include <vector>

#include "platform/processes.h"

namespace plenum {

struct ApplicationProgram {
  std::string applicationId;
  // Each ends in '/'. Empty: the application id alone decides.
  std::vector<std::string> programFolders;

  bool matches(const platform::ProcessInfo& process) const;
  // The program's name in attributions and log lines: the application id,
  // or the program's path in each of its folders ("/opt/google/chrome/chrome"),
  // joined by ':'.
  std::string attributionId() const;

  bool operator==(const ApplicationProgram&) const = default;
};

}  // namespace plenum
