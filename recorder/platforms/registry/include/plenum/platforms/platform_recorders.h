#pragma once
// The meeting-platform detectors plenumhost is built with, made from the
// process's services: the capture environment (one audio buffer pool for
// the process), the HTTP client for the recording configuration, and one
// detector per platform in the SDK object's slots.

#include "plenum/core/plenum_host.h"

namespace plenum {

HostRecorders platformRecorders(const HostServices& services);

}  // namespace plenum
