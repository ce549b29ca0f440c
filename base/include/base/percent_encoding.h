#pragma once

#include <string>
#include <string_view>

namespace base {

// Percent-encodes `text` byte by byte with upper-case hex digits. The
// unreserved characters (letters, digits, "-", ".", "_", "~") stay as they
// are, and so does every character of `alsoKept`; everything else, including
// every byte of a multi-byte UTF-8 sequence, becomes "%XX".
std::string percentEncode(std::string_view text, std::string_view alsoKept = {});

// `text` as exactly one path segment: like percentEncode with nothing extra
// kept, and a segment that is only "." or ".." is encoded too, so the result
// can never climb or stay in the folder it is appended to.
std::string percentEncodePathSegment(std::string_view text);

}  // namespace base
