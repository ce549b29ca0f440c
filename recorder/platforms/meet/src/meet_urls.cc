#include "plenum/meet/meet_urls.h"

#include <cctype>

#include "formats/meet_registrations.h"

namespace plenum {

namespace {

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool wordCharacter(char c) { return asciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Whether text[at…] holds three, four and three ASCII letters joined by "-".
bool codeAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 12) return false;
  for (std::size_t i = 0; i < 12; ++i) {
    const char c = text[at + i];
    if ((i == 3 || i == 8) ? c != '-' : !asciiLetter(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> canonicalMeetUrl(std::string_view url) {
  const std::string_view base = kMeetWebBaseUrl;
  if (!url.starts_with(base)) return std::nullopt;
  const auto rest = url.substr(base.size());
  const auto code = rest.substr(0, 12);
  if (!formats::isMeetMeetingCode(code)) return std::nullopt;
  if (rest.size() > 12 && rest[12] != '/' && rest[12] != '?' && rest[12] != '#') return std::nullopt;
  return kMeetWebBaseUrl + std::string(code);
}

std::vector<std::string> canonicalMeetUrls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  for (const auto& url : urls) {
    if (auto canonical = canonicalMeetUrl(url)) out.push_back(std::move(*canonical));
  }
  return out;
}

std::optional<std::string> extractMeetingCode(std::string_view text) {
  for (std::size_t at = 0; at + 12 <= text.size(); ++at) {
    if (at > 0 && wordCharacter(text[at - 1])) continue;
    if (!codeAt(text, at)) continue;
    if (at + 12 < text.size() && wordCharacter(text[at + 12])) continue;
    std::string code(text.substr(at, 12));
    for (auto& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
  }
  return std::nullopt;
}

}  // namespace plenum
