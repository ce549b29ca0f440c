#include "plenum/utils/json_object.h"

#include <cmath>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace plenum {

std::optional<nlohmann::json> parseJSONObject(std::string_view text) {
  auto parsed = base::json::parseObjectBounded(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed.value());
}

bool isNonNull(const nlohmann::json* value) { return value != nullptr && !value->is_null(); }

namespace {

enum class Fitness { writable, notJson, tooDeep };

// Numbers must be finite; binary and discarded values have no JSON text; and
// nothing may nest deeper than a reader accepts. Walked with a stack of its
// own, so that a value of any depth is judged without recursion.
// With `depthOnly`, only the nesting is judged.
Fitness judge(const nlohmann::json& value, std::size_t maxDepth = base::json::kMaxNestingDepth,
              bool depthOnly = false) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    switch (current->type()) {
      case nlohmann::json::value_t::number_float:
        if (!depthOnly && !std::isfinite(current->get<double>())) return Fitness::notJson;
        break;
      case nlohmann::json::value_t::binary:
      case nlohmann::json::value_t::discarded:
        if (!depthOnly) return Fitness::notJson;
        break;
      case nlohmann::json::value_t::array:
      case nlohmann::json::value_t::object:
        if (depth == maxDepth) return Fitness::tooDeep;
        for (const auto& element : *current) pending.emplace_back(&element, depth + 1);
        break;
      default: break;
    }
  }
  return Fitness::writable;
}

}  // namespace

bool nestsDeeperThan(const nlohmann::json& value, std::size_t maxDepth) {
  return judge(value, maxDepth, /*depthOnly=*/true) == Fitness::tooDeep;
}

std::optional<std::string> compactJson(const nlohmann::json& value) {
  if (judge(value) != Fitness::writable) return std::nullopt;
  try {
    return value.dump();  // throws on invalid UTF-8 in a key or text
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool isSerializable(const nlohmann::json& value) { return compactJson(value).has_value(); }

}  // namespace plenum
