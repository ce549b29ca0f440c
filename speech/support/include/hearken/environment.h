#pragma once
// Environment: how the engine reads environment variables. Read afresh on
// every call; tests pass a map instead of touching the process environment.

#include "base/environment.h"

namespace hearken {

using Environment = base::EnvironmentLookup;

using base::fixedEnvironment;
using base::processEnvironment;

}  // namespace hearken
