#pragma once
// The environment of this process, and the "NAME=value" entries a child's
// environment is given as.

#include <map>
#include <string>
#include <vector>

namespace base {

using EnvironmentMap = std::map<std::string, std::string>;

// This process's environment variables by name; an entry without a name is
// left out. Reads `environ`: not safe against a concurrent setenv().
EnvironmentMap currentEnvironment();

// "NAME=value" for each variable, in name order.
std::vector<std::string> environmentEntries(const EnvironmentMap& variables);

}  // namespace base
