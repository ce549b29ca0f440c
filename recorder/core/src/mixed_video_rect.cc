#include "plenum/core/mixed_video_rect.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "plenum/utils/format.h"

namespace plenum {
namespace {

nlohmann::json finiteOrZero(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(0);
}

std::optional<double> numberAt(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::int32_t> int32At(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

nlohmann::json MixedVideoRect::dictionary() const {
  return nlohmann::json{{"id", id},
                        {"screen", screen},
                        {"x", finiteOrZero(x)},
                        {"y", finiteOrZero(y)},
                        {"width", finiteOrZero(width)},
                        {"height", finiteOrZero(height)},
                        {"ar", finiteOrZero(ar)}};
}

std::optional<MixedVideoRect> MixedVideoRect::fromDictionary(const nlohmann::json& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  auto id = int32At(dictionary, "id");
  if (!id) return std::nullopt;
  auto screen = dictionary.find("screen");
  if (screen == dictionary.end() || !screen->is_boolean()) return std::nullopt;
  auto x = numberAt(dictionary, "x");
  auto y = numberAt(dictionary, "y");
  auto width = numberAt(dictionary, "width");
  auto height = numberAt(dictionary, "height");
  auto ar = numberAt(dictionary, "ar");
  if (!x || !y || !width || !height || !ar) return std::nullopt;
  MixedVideoRect rect;
  rect.id = *id;
  rect.screen = screen->get<bool>();
  rect.x = *x;
  rect.y = *y;
  rect.width = *width;
  rect.height = *height;
  rect.ar = *ar;
  return rect;
}

std::string MixedVideoRect::description() const {
  return "MixedVideoRect(\n  id: " + std::to_string(id) + "\n  screen: " + (screen ? "true" : "false") +
         "\n  x: " + formatDouble(x) + "\n  y: " + formatDouble(y) + "\n  width: " + formatDouble(width) +
         "\n  height: " + formatDouble(height) + "\n  ar: " + formatDouble(ar) + "\n)";
}

void to_json(nlohmann::json& json, const MixedVideoRect& rect) { json = rect.dictionary(); }

void from_json(const nlohmann::json& json, MixedVideoRect& rect) {
  rect.id = json.at("id").get<std::int32_t>();
  rect.screen = json.at("screen").get<bool>();
  rect.x = json.at("x").get<double>();
  rect.y = json.at("y").get<double>();
  rect.width = json.at("width").get<double>();
  rect.height = json.at("height").get<double>();
  rect.ar = json.at("ar").get<double>();
}

}  // namespace plenum
