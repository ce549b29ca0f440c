#pragma once
// A list written into a log line: "[a, b, c]", each item by `text`.

#include <string>

namespace plenum {

template <typename Items, typename Text>
std::string listText(const Items& items, Text&& text) {
  std::string written = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) written += ", ";
    first = false;
    written += text(item);
  }
  return written + "]";
}

// Numbers written in decimal: "[1, 22]".
template <typename Numbers>
std::string numberListText(const Numbers& numbers) {
  return listText(numbers, [](auto number) { return std::to_string(number); });
}

}  // namespace plenum
