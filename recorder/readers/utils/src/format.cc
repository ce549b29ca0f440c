#include "plenum/utils/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "plenum/utils/json_object.h"

namespace plenum {

std::int64_t currentTimestampMillis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

std::string formatDouble(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string formatCGRect(const Rect& rect) {
  return "CGRect(x: " + formatDouble(rect.x) + ", y: " + formatDouble(rect.y) +
         ", width: " + formatDouble(rect.width) + ", height: " + formatDouble(rect.height) + ")";
}

std::string formatBytes(std::int64_t count) {
  if (count < 0) return "0 B";
  if (count < 1024) return std::to_string(count) + " B";
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(count) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f %s", value, units[unit]);
  return buffer;
}

std::string formatBytes(std::uint64_t count) {
  if (count <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return formatBytes(static_cast<std::int64_t>(count));
  }
  return std::to_string(count) + " B";
}

std::optional<std::string> prettyFormat(const nlohmann::json& object) {
  if (!isSerializable(object)) return std::nullopt;
  return object.dump(2);  // cannot throw once the value is serializable
}

void prettyPrint(const nlohmann::json& object) {
  if (auto text = prettyFormat(object)) std::cout << *text << '\n' << std::flush;
}

double colorDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  auto square = [](long long d) { return static_cast<double>(d) * static_cast<double>(d); };
  return std::sqrt(square(static_cast<long long>(r1) - r2) + square(static_cast<long long>(g1) - g2) +
                   square(static_cast<long long>(b1) - b2));
}

}  // namespace plenum
