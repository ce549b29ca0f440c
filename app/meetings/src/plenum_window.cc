#include "quill/meetings/plenum_window.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "plenum_json_fields.h"

namespace quill {
namespace {

bool isWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// First character of each word in upper case, the rest in lower case; words
// are separated by spaces, tabs and line breaks.
std::string capitalizeWords(std::string_view text) {
  std::string result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !isWordSeparator(text[end])) ++end;
    std::string_view word = text.substr(start, end - start);
    if (!word.empty()) {
      auto first = base::text::convertOffset(word, 1, base::text::TextUnit::grapheme, base::text::TextUnit::utf8Byte);
      const std::size_t split = first.value_or(word.size());
      result += base::text::toUpper(word.substr(0, split));
      result += base::text::toLower(word.substr(split));
    }
    while (end < text.size() && isWordSeparator(text[end])) result += text[end++];
    start = end;
  }
  return result;
}

}  // namespace

std::string PlenumWindow::platformDisplayName() const {
  if (!platform) return "Meeting";
  if (*platform == "zoom") return "Zoom";
  if (*platform == "google-meet") return "Google Meet";
  if (*platform == "teams") return "Microsoft Teams";
  if (*platform == "slack") return "Slack";
  return capitalizeWords(*platform);
}

std::optional<PlenumWindow> PlenumWindow::fromJson(const nlohmann::json& json) {
  PlenumWindow window;
  auto id = base::json::getString(json, "id");
  if (!id) return std::nullopt;
  window.id = std::move(*id);
  if (!plenum_fields::readOptionalString(json, "title", window.title) ||
      !plenum_fields::readOptionalString(json, "url", window.url) ||
      !plenum_fields::readOptionalString(json, "platform", window.platform)) {
    return std::nullopt;
  }
  return window;
}

nlohmann::json PlenumWindow::toJson() const {
  nlohmann::json json{{"id", id}};
  if (title) json["title"] = *title;
  if (url) json["url"] = *url;
  if (platform) json["platform"] = *platform;
  return json;
}

}  // namespace quill
