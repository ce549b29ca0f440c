#pragma once
// Scripts for the stand-in core library: the steps it plays (KESTREL_SCRIPT
// names a file of them, one JSON object a line).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qmtest {

// A call that joins at once and lasts until it is told to end.
inline std::vector<nlohmann::json> joinsAndEndsWhenTold() {
  return {{{"do", "wait_for"}, {"call", "on_call_init"}},
          {{"do", "bot"}, {"op", "join_call"}},
          {{"do", "wait_for"}, {"call", "on_call_ended"}, {"timeout_ms", 0}},
          {{"do", "done"}}};
}

// The steps as the file's text.
inline std::string scriptLines(const std::vector<nlohmann::json>& steps) {
  std::string text;
  for (const auto& step : steps) text += step.dump() + "\n";
  return text;
}

}  // namespace qmtest
