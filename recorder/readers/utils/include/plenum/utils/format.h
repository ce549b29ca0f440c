#pragma once
// Small text formatting helpers shared by the recorder's components.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

// A rectangle in points or pixels (origin at the top left).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// Milliseconds since 1970-01-01 UTC, truncated toward zero.
std::int64_t currentTimestampMillis(std::chrono::system_clock::time_point time);

// "CGRect(x: 10.0, y: 20.0, width: 300.0, height: 200.5)": each number in its
// shortest round-trip form, integral values with ".0".
std::string formatCGRect(const Rect& rect);

// The shortest text that reads back as the same double; integral values
// keep ".0" ("10.0", "200.5", "0.1").
std::string formatDouble(double value);

// "512 B", "1.50 KB", "1.00 MB" ... up to "TB"; a negative count gives "0 B".
std::string formatBytes(std::int64_t count);
// Counts beyond the signed range give their digits and " B".
std::string formatBytes(std::uint64_t count);

// The object as indented JSON text, or nothing when it holds a value JSON
// cannot carry (a non-finite number, invalid UTF-8, binary data).
std::optional<std::string> prettyFormat(const nlohmann::json& object);
// Writes prettyFormat's text and a line break to standard output; nothing
// when it cannot be formatted.
void prettyPrint(const nlohmann::json& object);

// Euclidean distance between two RGB colours.
double colorDistance(int r1, int g1, int b1, int r2, int g2, int b2);

}  // namespace plenum
