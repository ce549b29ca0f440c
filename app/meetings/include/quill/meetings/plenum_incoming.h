#pragma once
// PlenumIncoming: one protocol line from the recorder process, decoded: an
// event (its name and the compact JSON text of its payload) or the response
// to a command. Regular value types.

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace quill {

struct PlenumIncoming {
  struct Event {
    std::string type;
    // Compact JSON text of the payload (an object or an array).
    std::string payload;
    bool operator==(const Event&) const = default;
  };
  struct Response {
    std::string commandId;
    // True exactly when the line's "status" was "success".
    bool success = false;
    // The line's "result"; absent when the line had none (a JSON null stays null).
    std::optional<nlohmann::json> result;
    bool operator==(const Response&) const = default;
  };

  std::variant<Event, Response> value;
  bool operator==(const PlenumIncoming&) const = default;
};

}  // namespace quill
