#pragma once
// Where the on-device mode's services print their single log lines ("⚠️
// [Ultra] ..."); the application hands its console's print. Must be
// callable from any thread. A null printer prints nothing.

#include <functional>
#include <string>

namespace quill {

using LinePrinter = std::function<void(const std::string& line)>;

inline void printLine(const LinePrinter& printer, const std::string& line) {
  if (printer) printer(line);
}

}  // namespace quill
