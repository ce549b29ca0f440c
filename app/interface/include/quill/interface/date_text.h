#pragma once
// A moment as the history shows it: the medium date style and the short
// time style of a locale (in English "Dec 6, 2025, 5:46 AM"), as the
// locale's own data writes them.

#include <QString>
#include <optional>
#include <string>

#include "base/clock.h"

namespace quill {

// `localeName` as "en_US" or "de_DE"; `timeZone` an IANA zone name such as
// "Europe/Berlin", the computer's own zone when none.
QString mediumDateShortTime(base::SystemTime moment, const std::string& localeName,
                            const std::optional<std::string>& timeZone = std::nullopt);
// In the user's locale and the computer's time zone.
QString mediumDateShortTime(base::SystemTime moment);

}  // namespace quill
