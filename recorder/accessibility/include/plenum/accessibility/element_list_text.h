#pragma once
// Elements listed in a log line: "[<description>, nil, ...]", "nil" for a
// missing element.

#include <memory>
#include <string>
#include <vector>

namespace plenum {

class AXUIWrapper;

std::string describeElements(const std::vector<std::shared_ptr<AXUIWrapper>>& elements);

}  // namespace plenum
