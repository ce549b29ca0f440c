#pragma once
// ZoomScraper: reads the Zoom client's accessibility tree through a
// downloaded scraping script. At creation it picks the script for the
// installed client version from the manifest (the "latest" entry when the
// version has none), checks it against its pinned checksum and evaluates it
// in its own JavaScript context, where it finds:
//   console (log, warn, error: the scraper's logger at INFO, WARN, ERROR),
//   uiScrapingService (the accessibility bridge), recorder.getIdForString2
//   (group, text) (a stable id per text), and root (the element of the
//   current operation).
// The script defines the global object ZoomScraperScripts; each operation
// sets root and evaluates one of its functions. Creation never fails: a
// scraper without a script answers false, none, none, none and no
// participants, and logs why.
//
// One per Zoom in-meeting recorder, driven by one thread at a time (root is
// shared by the operations).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenum/accessibility/js_scraping_bridge.h"
#include "plenum/core/meeting.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/zoom/zoom_meeting_scraper.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;
class ZoomScrapingLogic;

class ZoomScraper final : public ZoomMeetingScraper {
 public:
  struct Sources {
    std::shared_ptr<ZoomScrapingLogic> logic;
    // The installed client's version (none when unknown).
    std::function<std::optional<std::string>(const PlenumLogger& logger)> readZoomVersion;
    // A stable id per text inside a group (the recording's).
    std::function<std::int64_t(const std::string& group, const std::string& text)> idForString;
  };

  // `logContext` and `windowId` bind the "ZoomScraper" logger.
  ZoomScraper(AxToolkit& toolkit, Sources sources, std::shared_ptr<LogContext> logContext, std::string windowId);
  ZoomScraper(const ZoomScraper&) = delete;
  ZoomScraper& operator=(const ZoomScraper&) = delete;

  // The recordings' maker: a scraper per recording, each reading the
  // manifest and its script from `logic` when it is made. Without a script
  // it answers nothing (its errors said so); the recording goes on.
  static ZoomScraperMaker maker(std::shared_ptr<AxToolkit> toolkit, std::shared_ptr<ZoomScrapingLogic> logic,
                                std::function<std::optional<std::string>(const PlenumLogger& logger)> readZoomVersion,
                                std::shared_ptr<LogContext> logContext);

  bool hasScript() const { return hasScript_; }

  bool isNotMuted(AXUIWrapper& root) override;
  std::shared_ptr<AXUIWrapper> findScreenShareEl(AXUIWrapper& root) override;
  std::optional<std::string> scrapeLocalUserName(AXUIWrapper& root) override;
  std::optional<std::string> scrapeMeetingTitle(AXUIWrapper& root) override;
  std::vector<MeetingParticipant> scrapeJS(AXUIWrapper& root) override;

 private:
  void installGlobals(const Sources& sources);
  void loadScript(const Sources& sources);
  JsEvaluation call(AXUIWrapper& root, const char* text);

  PlenumLogger logger_;
  JsScrapingContext context_;
  bool hasScript_ = false;
};

}  // namespace plenum
