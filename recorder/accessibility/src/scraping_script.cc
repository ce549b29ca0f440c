#include "plenum/accessibility/scraping_script.h"

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "base/sha256.h"
#include "base/text.h"

namespace plenum {

namespace {

base::Result<std::string> fetch(base::HttpClient& http, const std::string& url) {
  auto result = http.sendAndWait(base::HttpRequest::get(url));
  if (!result) return base::failure("script.fetch", "Could not fetch " + url + ": " + result.error().message);
  if (result->status != 200) {
    return base::failure("script.fetch", "Could not fetch " + url + ": HTTP status " + std::to_string(result->status));
  }
  return result->body;
}

bool isAllowedUrl(std::string_view url) {
  if (url.rfind("https://", 0) == 0) return true;
  for (std::string_view host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/",
                                "http://[::1]:", "http://[::1]/"}) {
    if (url.rfind(host, 0) == 0) return true;
  }
  return false;
}

}  // namespace

base::Result<ScrapingScript> ScrapingScript::verify(std::string name, std::string source, std::string_view sha256Hex_) {
  if (base::sha256Hex(source) != base::text::asciiLower(sha256Hex_)) {
    return base::failure("script.checksum", "The script " + name + " does not match its checksum; it is not run");
  }
  return ScrapingScript(std::move(name), std::move(source));
}

base::Result<std::vector<ScriptManifestEntry>> parseScriptManifest(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("scripts") || !json["scripts"].is_array()) {
    return base::failure("script.manifest", "The script manifest is not an object with a list of scripts");
  }
  std::vector<ScriptManifestEntry> entries;
  for (const auto& item : json["scripts"]) {
    if (!item.is_object()) return base::failure("script.manifest", "A script entry is not an object");
    auto text = [&](const char* key) -> const std::string* {
      auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* name = text("name");
    const std::string* url = text("url");
    const std::string* sha = text("sha256");
    if (!name || !url || !sha || sha->size() != 64) {
      return base::failure("script.manifest", "A script entry lacks its name, address or checksum");
    }
    entries.push_back({*name, *url, *sha});
  }
  return entries;
}

base::Result<std::vector<ScrapingScript>> loadScrapingScripts(base::HttpClient& http, const std::string& manifestUrl) {
  if (!isAllowedUrl(manifestUrl)) return base::failure("script.fetch", "Scripts are fetched over https only");
  auto manifestText = fetch(http, manifestUrl);
  if (!manifestText) return base::failure(manifestText.error());
  auto entries = parseScriptManifest(*manifestText);
  if (!entries) return base::failure(entries.error());
  std::vector<ScrapingScript> scripts;
  for (const auto& entry : *entries) {
    if (!isAllowedUrl(entry.url)) return base::failure("script.fetch", "Scripts are fetched over https only");
    auto source = fetch(http, entry.url);
    if (!source) return base::failure(source.error());
    auto script = ScrapingScript::verify(entry.name, std::move(source).value(), entry.sha256);
    if (!script) return base::failure(script.error());
    scripts.push_back(std::move(script).value());
  }
  return scripts;
}

}  // namespace plenum
