// Teams web addresses in their canonical form (TeamsTopLevelScraper).
#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "plenum/teams/teams_top_level_scraper.h"

namespace plenum {

namespace {

bool isSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The host of an absolute address or a network-path reference ("//host/…"):
// after the scheme and "//", without user information and port. None when
// the text is no such address or holds characters an address cannot hold.
std::optional<std::string_view> hostOf(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7f;
      })) {
    return std::nullopt;
  }
  std::string_view rest = url;
  if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 &&
                                    std::isalpha(static_cast<unsigned char>(rest[0])) &&
                                    std::all_of(rest.begin(), rest.begin() + colon, isSchemeCharacter)) {
    rest.remove_prefix(colon + 1);
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) return std::nullopt;  // an IP literal is no Teams host
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host.size() < authority.size()) {
    std::string_view port = authority.substr(host.size() + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace

std::optional<std::string> TeamsTopLevelScraper::canonicalTeamsWebUrl(std::string_view url) {
  auto host = hostOf(url);
  if (!host) return std::nullopt;
  const std::string lowered = base::text::asciiLower(*host);
  if (std::none_of(std::begin(kTeamsWebHosts), std::end(kTeamsWebHosts),
                   [&](const char* teamsHost) { return lowered == teamsHost; })) {
    return std::nullopt;
  }
  return std::string(url.substr(0, url.find('#')));
}

std::vector<std::string> TeamsTopLevelScraper::filterTeamsWebUrls(const std::vector<std::string>& urls) {
  std::vector<std::string> canonical;
  for (const auto& url : urls) {
    if (auto teams = canonicalTeamsWebUrl(url)) canonical.push_back(std::move(*teams));
  }
  return canonical;
}

}  // namespace plenum
