#pragma once
// The environment of this process, a lookup of one variable that tests can
// replace with a fixed set, and the "NAME=value" entries a child's
// environment is given as.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using EnvironmentMap = std::map<std::string, std::string>;

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv), read afresh on every call.
EnvironmentLookup processEnvironment();

// A fixed set of variables, for tests.
EnvironmentLookup fixedEnvironment(std::map<std::string, std::string, std::less<>> variables);

// This process's environment variables by name; an entry without a name is
// left out. Reads `environ`: not safe against a concurrent setenv().
EnvironmentMap currentEnvironment();

// "NAME=value" for each variable, in name order.
std::vector<std::string> environmentEntries(const EnvironmentMap& variables);

}  // namespace base
