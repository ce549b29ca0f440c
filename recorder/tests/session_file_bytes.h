#pragma once
// The bytes of a browser session file ("SNSS", version 3) with one window and
// its tabs' URLs, for tests of the readers and of the detectors that use them.

#include <cstdint>
#include <string>
#include <vector>

namespace plenum::test {

// A session file with one window (id `window`), its tabs' URLs in order; with
// `closeWindow` the window is closed at the end.
inline std::string sessionWith(std::uint32_t window, const std::vector<std::string>& urls, bool closeWindow = false) {
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto command = [](std::uint8_t id, const std::string& payload) {
    const auto size = static_cast<std::uint16_t>(payload.size() + 1);
    return std::string(reinterpret_cast<const char*>(&size), 2) + static_cast<char>(id) + payload;
  };
  std::string out = "SNSS" + u32(3);
  for (std::uint32_t i = 0; i < urls.size(); ++i) {
    const std::uint32_t tab = window * 100 + i;
    std::string url = urls[i];
    url.append((4 - url.size() % 4) % 4, '\0');
    out += command(0, u32(window) + u32(tab)) + command(2, u32(tab) + u32(i)) +
           command(6, u32(0) + u32(tab) + u32(0) + u32(static_cast<std::uint32_t>(urls[i].size())) + url + u32(0));
  }
  if (closeWindow) out += command(17, u32(window));
  return out;
}

}  // namespace plenum::test
