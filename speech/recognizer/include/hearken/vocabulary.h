#pragma once
// Vocabulary: token id to vocabulary piece. A piece that starts a word begins
// with "▁" (U+2581). Loaded once with a model set and shared read-only.

#include <string>
#include <string_view>
#include <unordered_map>

namespace hearken {

using Vocabulary = std::unordered_map<int, std::string>;

inline constexpr std::string_view kWordMarker = "\u2581";

}  // namespace hearken
