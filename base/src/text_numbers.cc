#include "base/text_numbers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace base::text {

std::optional<std::int64_t> firstNumber(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  bool inRun = false;
  std::optional<std::int64_t> value;
  while (at < length) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    const bool numeric = c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    if (!numeric) {
      if (inRun) break;
      continue;
    }
    if (!inRun) {
      inRun = true;
      value = 0;
    }
    if (!value) continue;  // the run goes on, unreadable
    if (c < '0' || c > '9' || *value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) {
      value.reset();
      continue;
    }
    *value = *value * 10 + (c - '0');
  }
  return inRun ? value : std::nullopt;
}

}  // namespace base::text
