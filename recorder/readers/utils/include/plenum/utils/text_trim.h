#pragma once
// Trimming of Unicode white space and line breaks at both ends of UTF-8 text.

#include <string>
#include <string_view>

namespace plenum {

std::string trimWhitespace(std::string_view text);

}  // namespace plenum
