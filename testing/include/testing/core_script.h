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

// A realtime event the core raises for the recording (so it carries the
// recording's window).
inline nlohmann::json realtimeEvent(const std::string& event, nlohmann::json data) {
  return {{"do", "bot"},
          {"op", "trigger_desktop_sdk_event"},
          {"type", "realtime-event"},
          {"payload", {{"event", event}, {"data", std::move(data)}}}};
}

// The data of a "transcript.data" event: `texts` said by the participant,
// half a second each from `start` seconds on.
inline nlohmann::json transcriptWords(const std::string& speakerName, int speakerId,
                                      const std::vector<std::string>& texts, double start) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& text : texts) {
    list.push_back({{"text", text},
                    {"start_timestamp", {{"relative", start}}},
                    {"end_timestamp", {{"relative", start + 0.5}}}});
    start += 0.5;
  }
  return {{"data", {{"words", list}, {"participant", {{"id", speakerId}, {"name", speakerName}}}}}};
}

// The steps as the file's text.
inline std::string scriptLines(const std::vector<nlohmann::json>& steps) {
  std::string text;
  for (const auto& step : steps) text += step.dump() + "\n";
  return text;
}

}  // namespace qmtest
