#pragma once
// The Meet web client's addresses and meeting codes. Pure and thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenum {

inline constexpr const char* kMeetWebHost = "meet.google.com";
inline const std::string kMeetWebBaseUrl = std::string("https://") + kMeetWebHost + "/";

// The canonical address of a Meet call URL: the whole text must be
// "https://meet.google.com/" + a meeting code (three, four and three
// lower-case letters joined by "-"), optionally followed by "/", "?" or "#"
// and anything; the result is the base address followed by the code.
std::optional<std::string> canonicalMeetUrl(std::string_view url);
// canonicalMeetUrl of each URL that has one, in order (duplicates kept).
std::vector<std::string> canonicalMeetUrls(const std::vector<std::string>& urls);

// The first meeting code in a text, case-insensitive and lower-cased: three,
// four and three letters joined by "-", standing as a word of its own (no
// letter, digit or "-" right before or after it), so "abcd-efgh-ijkl" holds
// none.
std::optional<std::string> extractMeetingCode(std::string_view text);

}  // namespace plenum
