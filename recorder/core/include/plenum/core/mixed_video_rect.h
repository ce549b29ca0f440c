#pragma once
// MixedVideoRect: one participant tile or shared-screen area inside a
// captured frame of the mixed video. A regular value type.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace plenum {

struct MixedVideoRect {
  std::int32_t id = 0;  // participant id
  bool screen = false;  // the area shows a screen share
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double ar = 0;  // aspect ratio

  bool operator==(const MixedVideoRect&) const = default;

  double area() const { return width * height; }

  // The seven keys; a number that is not finite is written as the integer 0.
  nlohmann::json dictionary() const;
  // The reverse: "id" must be a 32-bit integer, "screen" a Bool, the other
  // five numbers; anything else gives nothing.
  static std::optional<MixedVideoRect> fromDictionary(const nlohmann::json& dictionary);

  // A multi-line text for logs naming all seven fields.
  std::string description() const;
};

void to_json(nlohmann::json& json, const MixedVideoRect& rect);
// Throws nlohmann::json::exception when a key is missing or of another type.
void from_json(const nlohmann::json& json, MixedVideoRect& rect);

}  // namespace plenum
