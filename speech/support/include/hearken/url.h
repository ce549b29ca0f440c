#pragma once
// The speech engine's names for the shared address helpers of base/url.h.

#include "base/url.h"

namespace hearken {

using base::percentEncodeComponent;
using base::percentEncodePath;
using base::redactUserInfo;
using base::resolveReference;
using base::Url;

}  // namespace hearken
