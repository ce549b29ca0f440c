#pragma once
// The words the user is shown for a request that got no reply.

#include <string>

#include "base/http_error.h"

namespace quill {

// "The network connection was lost." and the like, one text per kind.
std::string describeForUser(const base::HttpError& error);

}  // namespace quill
