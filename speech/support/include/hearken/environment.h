#pragma once
// Environment: how the engine reads environment variables. Read afresh on
// every call; tests pass a map instead of touching the process environment.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hearken {

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv).
Environment processEnvironment();
// A fixed set of variables.
Environment fixedEnvironment(std::map<std::string, std::string, std::less<>> variables);

}  // namespace hearken
