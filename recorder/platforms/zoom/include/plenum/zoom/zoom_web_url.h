#pragma once
// Zoom web-client meeting addresses: "https://<host>/wc/<number>" with the
// host zoom.us or one of its subdomains, optionally followed by "/", "?" or
// "#" and anything. Pure; thread-safe (the pattern is compiled once).

#include <string>
#include <vector>

namespace plenum::zoom_web_url {

// The canonical form ("https://" + host + "/wc/" + number) of every
// meeting address among `urls`, in input order (duplicates kept); other
// addresses are left out.
std::vector<std::string> canonicalMeetingUrls(const std::vector<std::string>& urls);

}  // namespace plenum::zoom_web_url
