#pragma once
// Numbers written inside text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace base::text {

// The first maximal run of characters that are numbers in Unicode's sense
// (any numeric type: digits of every script, fractions, numerals) in a UTF-8
// text, read as a decimal integer. None when there is no such run or it is
// not plain ASCII digits that fit in 63 bits ("Display ２" and "2½" give
// none).
std::optional<std::int64_t> firstNumber(std::string_view text);

}  // namespace base::text
