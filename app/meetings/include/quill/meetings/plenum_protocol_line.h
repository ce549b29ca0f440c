#pragma once
// PlenumProtocolLine: what one line read from the recorder process's data
// pipe (descriptor 3) or output pipe (standard output) is.
//
// A protocol line is "plenum_command|" followed by one JSON object: a
// response {"type":"response","status":…,"commandId":…,"result":…} or an
// event {"type":"event","event":"<JSON text of {type, payload}>"}. Anything
// without the prefix is log text. Member order is free; "\/" is accepted.
// Stateless and thread-safe.

#include <string>
#include <string_view>
#include <variant>

#include "quill/meetings/plenum_incoming.h"

namespace quill {

inline constexpr std::string_view kPlenumLinePrefix = "plenum_command|";

struct PlenumProtocolLine {
  // A line without the prefix: log text of the recorder.
  struct Log {
    std::string text;
    bool operator==(const Log&) const = default;
  };
  // A protocol line that could not be read, with the console text that says
  // so ("Unparseable protocol line: …" or "Unparseable event: …", quoting at
  // most 200 characters). JSON nested deeper than base::json::kMaxNestingDepth
  // (the record, or the event text inside it) or holding a NUL byte counts as
  // unreadable: what is decoded is later walked recursively.
  struct Fault {
    std::string message;
    bool operator==(const Fault&) const = default;
  };
  // Dropped without a message: a response without a command id, an event
  // whose payload is neither an object nor an array, an unknown record type.
  struct Ignored {
    bool operator==(const Ignored&) const = default;
  };

  std::variant<Log, Fault, Ignored, PlenumIncoming> value;
  bool operator==(const PlenumProtocolLine&) const = default;

  // `line` is one whole line without its line feed, valid UTF-8.
  static PlenumProtocolLine decode(std::string_view line);
};

}  // namespace quill
