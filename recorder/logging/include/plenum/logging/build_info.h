#pragma once
// Facts fixed when the program is built.

#include <string_view>

namespace plenum {

// The source revision of the build: 40 lower-case hexadecimal digits (all
// zeros when the build had no revision).
std::string_view buildRevision();

}  // namespace plenum
