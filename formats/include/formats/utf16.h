#pragma once
// Conversions of UTF-16 (either byte order) and Latin-1 bytes to UTF-8.
// Unpaired surrogates become U+FFFD; a final odd byte is dropped. Pure.

#include <string>
#include <string_view>

namespace formats {

enum class ByteOrder { little, big };

std::string utf16ToUtf8(std::string_view bytes, ByteOrder order);
std::string latin1ToUtf8(std::string_view bytes);
// UTF-8 to UTF-16 bytes (for building keys to search for); invalid UTF-8
// bytes become U+FFFD.
std::string utf8ToUtf16(std::string_view text, ByteOrder order);

}  // namespace formats
