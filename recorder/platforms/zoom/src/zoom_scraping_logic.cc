#include "plenum/zoom/zoom_scraping_logic.h"

#include <future>

#include "base/executor.h"
#include "base/http_client.h"
#include "base/safe_file.h"
#include "base/text.h"
#include "plenum/utils/url_parts.h"

namespace plenum {

namespace {

bool mayFetchFrom(const std::string& url) {
  auto parts = parseUrlParts(url);
  return parts && (parts->scheme == "https" || isLoopbackHost(parts->host));
}

}  // namespace

std::string ZoomScrapingLogic::baseUrlFor(std::string_view apiUrl) {
  while (!apiUrl.empty() && apiUrl.back() == '/') apiUrl.remove_suffix(1);
  return std::string(apiUrl) + "/scraping-logic";
}

std::optional<std::filesystem::path> ZoomScrapingLogic::developmentFolder(const base::EnvironmentLookup& environment) {
  if (!environment("PLENUM_DESKTOP_SDK_DEV")) return std::nullopt;
  auto folder = environment("PLENUM_SCRAPING_LOGIC_DIR");
  if (!folder || folder->empty()) return std::nullopt;
  std::filesystem::path path(*folder);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

ZoomScrapingLogic::ZoomScrapingLogic(Options options) : options_(std::move(options)) {}

std::string ZoomScrapingLogic::manifestLocation() const { return scriptLocation("manifest.json"); }

std::string ZoomScrapingLogic::scriptLocation(const std::string& file) const {
  if (options_.developmentFolder) return (*options_.developmentFolder / file).string();
  return options_.baseUrl + "/" + file;
}

base::Result<std::string> ZoomScrapingLogic::manifestText() { return read("manifest.json"); }

base::Result<ScrapingScript> ZoomScrapingLogic::script(const ZoomScriptPin& pin) {
  const std::string file = pin.name + ".js";
  auto source = read(file);
  if (!source) return base::failure(source.error());
  if (!base::text::isValidUtf8(*source)) {
    return base::failure("script.fetch", "The script " + file + " is not UTF-8 text");
  }
  // A pinned script runs only when it matches its pin; an unpinned one came
  // over https from the provider's own host.
  return pin.sha256 ? ScrapingScript::verify(file, std::move(source).value(), *pin.sha256)
                    : base::Result<ScrapingScript>(ScrapingScript::unpinned(file, std::move(source).value()));
}

base::Result<std::string> ZoomScrapingLogic::read(const std::string& file) {
  if (!options_.developmentFolder) return download(scriptLocation(file));
  const auto path = *options_.developmentFolder / file;
  auto text = base::readUntrusted(path, kMaxBytes);
  if (!text) return base::failure("script.fetch", "Could not read " + path.string() + ": " + text.error().message);
  return std::move(text).value();
}

base::Result<std::string> ZoomScrapingLogic::download(const std::string& url) {
  if (!mayFetchFrom(url)) return base::failure("script.fetch", "Scraping logic is fetched over https only: " + url);
  if (!options_.http || !options_.timers) return base::failure("script.fetch", "No network access to fetch " + url);
  auto body = std::make_shared<std::string>();
  auto tooLarge = std::make_shared<bool>(false);
  auto request = base::HttpRequest::get(url);
  request.timeout = options_.timeout;
  request.connectTimeout = options_.timeout;
  // Only the provider's own host: a redirect elsewhere is not followed.
  request.followRedirects = false;
  request.onData = [body, tooLarge](std::string_view chunk) {
    if (body->size() + chunk.size() > kMaxBytes) {
      *tooLarge = true;
      return false;
    }
    body->append(chunk);
    return true;
  };
  auto done = std::make_shared<std::promise<base::HttpResult>>();
  auto result = done->get_future();
  base::HttpTask task =
      options_.http->start(std::move(request), *options_.timers, [done](base::HttpResult r) { done->set_value(std::move(r)); });
  base::ScopedTask deadline = options_.timers->asyncAfter(options_.timeout, [task] { task.cancel(); });
  auto response = result.get();
  if (!response) {
    if (*tooLarge) {
      return base::failure("script.fetch", "Could not fetch " + url + ": is larger than the limit of " +
                                               std::to_string(kMaxBytes) + " bytes");
    }
    const bool late = response.error().kind == base::HttpErrorKind::cancelled;
    return base::failure("script.fetch", "Could not fetch " + url + ": " +
                                             (late ? std::string("no answer within the time-out") : response.error().message));
  }
  if (response->status != 200) {
    return base::failure("script.fetch", "Could not fetch " + url + ": HTTP status " + std::to_string(response->status));
  }
  return std::move(*body);
}

}  // namespace plenum
