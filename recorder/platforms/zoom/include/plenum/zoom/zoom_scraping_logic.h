#pragma once
// ZoomScrapingLogic: where the Zoom scrapers' manifest and scripts come
// from. It keeps nothing: every call reads afresh, so each scraper (one per
// recording) takes the manifest and the script as the provider serves them
// when it is made, a fixed script included.
//
// By default both come from the provider's storage for scraping logic over
// https (plain http only to a loopback host) from the provider's own host
// (a redirect is not followed), each request bounded by `timeout` in all (a
// server that stalls or trickles is given up on) and by kMaxBytes. Under
// the development switch (PLENUM_DESKTOP_SDK_DEV present, any value) the
// folder PLENUM_SCRAPING_LOGIC_DIR names is read instead, when that is an
// absolute path; a relative one is ignored. Either way a script whose
// manifest entry pins a checksum comes back only when it matches it.
//
// Thread-safe: it holds no state of its own.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/result.h"
#include "plenum/accessibility/scraping_script.h"
#include "plenum/zoom/zoom_scraping_manifest.h"

namespace base {
class Executor;
class HttpClient;
}  // namespace base

namespace plenum {

class ZoomScrapingLogic {
 public:
  // Where the provider keeps scraping logic beside its API: the API
  // address (without a trailing "/") + "/scraping-logic".
  static std::string baseUrlFor(std::string_view apiUrl);
  static constexpr std::chrono::seconds kDefaultTimeout{5};
  // Manifests and scripts larger than this are refused.
  static constexpr std::size_t kMaxBytes = 4 << 20;

  struct Options {
    std::shared_ptr<base::HttpClient> http;
    // Runs the deadline of each request (a real queue: callers block on it).
    std::shared_ptr<base::Executor> timers;
    std::string baseUrl;
    std::optional<std::filesystem::path> developmentFolder;
    std::chrono::milliseconds timeout = kDefaultTimeout;
  };

  // The development folder the environment names, as described above.
  static std::optional<std::filesystem::path> developmentFolder(const base::EnvironmentLookup& environment);

  explicit ZoomScrapingLogic(Options options);

  // Where the manifest and a script are read from, for logs.
  std::string manifestLocation() const;
  std::string scriptLocation(const std::string& name) const;

  // The manifest's text. Fails with "script.fetch" when it cannot be read.
  base::Result<std::string> manifestText();
  // The script the pin names, verified. Fails with "script.fetch" or
  // "script.checksum".
  base::Result<ScrapingScript> script(const ZoomScriptPin& pin);

 private:
  base::Result<std::string> read(const std::string& file);
  base::Result<std::string> download(const std::string& url);

  const Options options_;
};

}  // namespace plenum
