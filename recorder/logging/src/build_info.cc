#include "plenum/logging/build_info.h"

#ifndef PLENUM_BUILD_REVISION
#define PLENUM_BUILD_REVISION "0000000000000000000000000000000000000000"
#endif

namespace plenum {

std::string_view buildRevision() { return PLENUM_BUILD_REVISION; }

}  // namespace plenum
