#include "plenum/zoom/zoom_scraping_manifest.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace plenum {

namespace {

constexpr std::string_view kPinMark = "@sha256:";

bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return name.find("..") == std::string_view::npos;
}

bool isSha256Hex(std::string_view hex) {
  if (hex.size() != 64) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::optional<ZoomScriptPin> parseZoomScriptPin(std::string_view value) {
  const auto mark = value.rfind(kPinMark);
  if (mark == std::string_view::npos) {
    if (!isPlainName(value)) return std::nullopt;
    return ZoomScriptPin{std::string(value), std::nullopt};
  }
  const auto name = value.substr(0, mark);
  const auto hex = value.substr(mark + kPinMark.size());
  if (!isPlainName(name) || !isSha256Hex(hex)) return std::nullopt;
  return ZoomScriptPin{std::string(name), base::text::asciiLower(hex)};
}

std::optional<ZoomScriptPin> ZoomScrapingManifest::scriptFor(const std::optional<std::string>& version) const {
  auto it = entries.find(version.value_or("latest"));
  if (it == entries.end()) it = entries.find("latest");
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

base::Result<ZoomScrapingManifest> parseZoomScrapingManifest(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return base::failure("script.manifest", "The scraping manifest is not JSON");
  ZoomScrapingManifest manifest;
  if (!json.is_object()) return manifest;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) return manifest;
  }
  manifest.wellFormed = true;
  for (const auto& [key, value] : json.items()) {
    if (auto pin = parseZoomScriptPin(value.get_ref<const std::string&>())) {
      manifest.entries.emplace(key, std::move(*pin));
    } else {
      manifest.unusable.push_back(key);
    }
  }
  return manifest;
}

}  // namespace plenum
