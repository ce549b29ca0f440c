#include "plenum/zoom/zoom_web_url.h"

#include <cstdlib>

#include "base/regex.h"

namespace plenum::zoom_web_url {
namespace {

const base::Regex& meetingPattern() {
  static const base::Regex regex = [] {
    auto compiled = base::Regex::compile(R"(^https://((?:[A-Za-z0-9-]+\.)*zoom\.us)/wc/([0-9]+)(?:[/?#].*)?$)");
    if (!compiled.ok()) std::abort();  // a constant pattern
    return std::move(*compiled);
  }();
  return regex;
}

}  // namespace

std::vector<std::string> canonicalMeetingUrls(const std::vector<std::string>& urls) {
  std::vector<std::string> canonical;
  for (const auto& url : urls) {
    auto match = meetingPattern().find(url);
    if (!match || match->begin() != 0 || match->end() != url.size()) continue;
    canonical.push_back("https://" + match->group(1) + "/wc/" + match->group(2));
  }
  return canonical;
}

}  // namespace plenum::zoom_web_url
