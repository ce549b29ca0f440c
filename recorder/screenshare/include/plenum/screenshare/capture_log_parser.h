#pragma once
// CaptureLogParser: one line of a system log's compact output about screen
// capture (a capture daemon's content filters for a window or a display,
// a toolkit's window-sharing controllers, power assertions taken for
// capturing) turned into a typed event. Stateless and pure: what a sequence
// of events means is CaptureLogObserver's business. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plenum {

struct CaptureLogEvent {
  struct ReplaydWindowInit {
    std::string selfPtr;
    std::string windowIdHex;
    bool operator==(const ReplaydWindowInit&) const = default;
  };
  struct ReplaydDisplayInit {
    std::string selfPtr;
    std::string displayIdHex;
    bool shareAll = false;
    bool operator==(const ReplaydDisplayInit&) const = default;
  };
  struct ReplaydDealloc {
    std::string selfPtr;
    bool operator==(const ReplaydDealloc&) const = default;
  };
  struct AppKitBegin {
    std::int64_t pid = 0;
    std::string windowNumberHex;
    std::string windowClass;
    bool operator==(const AppKitBegin&) const = default;
  };
  struct AppKitClean {
    std::int64_t pid = 0;
    std::string windowNumberHex;
    bool operator==(const AppKitClean&) const = default;
  };
  struct PowerdCreate {
    std::int64_t pid = 0;
    std::string assertionId;
    std::string name;
    bool operator==(const PowerdCreate&) const = default;
  };
  struct PowerdRelease {
    std::int64_t pid = 0;
    std::string assertionId;
    std::string name;
    bool operator==(const PowerdRelease&) const = default;
  };
  using Kind = std::variant<ReplaydWindowInit, ReplaydDisplayInit, ReplaydDealloc, AppKitBegin, AppKitClean,
                            PowerdCreate, PowerdRelease>;
  Kind kind;
  bool operator==(const CaptureLogEvent&) const = default;
};

// The log tool's predicate that selects exactly the messages the parser
// reads: the capture daemon's content filters, the toolkit's window-sharing
// controllers and the capture power assertions. One line, 397 characters.
inline constexpr std::string_view CaptureLogPredicate =
    R"((process == "replayd" AND eventMessage CONTAINS "SLContentFilter") OR (subsystem == "com.apple.AppKit" AND category == "WindowSharing" AND (eventMessage CONTAINS "Begin sharing controller" OR eventMessage CONTAINS "Cleaning up sharing controller")) OR (process == "powerd" AND (eventMessage CONTAINS "Capturing" OR eventMessage CONTAINS "screen capture" OR eventMessage CONTAINS "Native desktop")))";

namespace CaptureLogParser {

// The event the line describes, or none (a line that matches no pattern, an
// empty line, a fragment, a process id that does not fit).
std::optional<CaptureLogEvent> parse(std::string_view line);

}  // namespace CaptureLogParser

}  // namespace plenum
