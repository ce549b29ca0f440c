#pragma once
// Lower-case hexadecimal text of bytes, for dumps and JSON renderings.

#include <string>
#include <string_view>

namespace formats {

std::string toHex(std::string_view bytes);

}  // namespace formats
