// Fuzz target: arbitrary bytes as a browser session file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/session_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = formats::parseSessionBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok()) result.error().description();
  return 0;
}
