#pragma once
// ZoomMeetingScraper: what the Zoom in-meeting recorder reads from the
// client's accessibility tree, one operation per question, each over one
// element (a meeting window, or the client's application element):
//
//   isNotMuted           the local user's microphone is on
//   findScreenShareEl    the view showing another participant's shared screen
//   scrapeLocalUserName  the local user's display name
//   scrapeMeetingTitle   the meeting's title
//   scrapeJS             the participants a window shows, with their tiles
//                        (MixedVideoRect proportional to that window)
//
// One scraper belongs to one recording; its recorder calls it from its own
// strand only, so implementations need not be thread-safe. Nothing found
// is an empty answer, never an error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenum/core/meeting.h"

namespace plenum {

class AXUIWrapper;
class KestrelMeetingRecorder;

class ZoomMeetingScraper {
 public:
  virtual ~ZoomMeetingScraper() = default;
  virtual bool isNotMuted(AXUIWrapper& root) = 0;
  virtual std::shared_ptr<AXUIWrapper> findScreenShareEl(AXUIWrapper& root) = 0;
  virtual std::optional<std::string> scrapeLocalUserName(AXUIWrapper& root) = 0;
  virtual std::optional<std::string> scrapeMeetingTitle(AXUIWrapper& root) = 0;
  virtual std::vector<MeetingParticipant> scrapeJS(AXUIWrapper& root) = 0;
};

// The scraper of a recording that has no scraping script: every question
// has its empty answer ("Scraping will not work").
class UnscriptedZoomScraper final : public ZoomMeetingScraper {
 public:
  bool isNotMuted(AXUIWrapper&) override { return false; }
  std::shared_ptr<AXUIWrapper> findScreenShareEl(AXUIWrapper&) override { return nullptr; }
  std::optional<std::string> scrapeLocalUserName(AXUIWrapper&) override { return std::nullopt; }
  std::optional<std::string> scrapeMeetingTitle(AXUIWrapper&) override { return std::nullopt; }
  std::vector<MeetingParticipant> scrapeJS(AXUIWrapper&) override { return {}; }
};

// Makes the scraper of one recording, given its meeting recorder (stable
// participant ids come from its id groups) and its window id.
using ZoomScraperMaker = std::function<std::shared_ptr<ZoomMeetingScraper>(
    std::shared_ptr<KestrelMeetingRecorder> recorder, const std::string& windowId)>;

}  // namespace plenum
