#include "plenum/utils/recording_feature_flags.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace plenum {

RecordingFeatureFlags::RecordingFeatureFlags(const nlohmann::json& config) {
  if (!config.is_object()) return;
  auto it = config.find("feature_flags");
  if (it == config.end()) return;
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      std::string piece = std::string(base::text::trim(std::string_view(text).substr(start, comma - start)));
      if (!piece.empty()) flags.insert(std::move(piece));
      start = comma + 1;
    }
    return;
  }
  if (it->is_array()) {
    std::set<std::string> collected;
    for (const auto& element : *it) {
      if (!element.is_string()) return;  // any non-text element gives the empty set
      std::string piece = std::string(base::text::trim(element.get_ref<const std::string&>()));
      if (!piece.empty()) collected.insert(std::move(piece));
    }
    flags = std::move(collected);
  }
}

}  // namespace plenum
