#pragma once
// TeamsCallScrapes: what a Teams in-meeting recorder reads from the Teams
// interface (the call window's roster, mute button, layout and share
// indicators, and the browser's tab-sharing bar). The accessibility scraper
// serves it; tests give a scripted one. Each recorder has its own instance,
// made for it by a TeamsScrapesMaker once its recording's id table exists,
// and calls it from the recorder's strand only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plenum/core/meeting.h"
#include "plenum/core/mixed_video_rect.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class AXUIWrapper;

class TeamsCallScrapes {
 public:
  using Element = std::shared_ptr<AXUIWrapper>;
  using Elements = std::vector<Element>;

  virtual ~TeamsCallScrapes() = default;

  // The participants a meeting window shows; the Bool is true for the local
  // user. Ids come from the recording's id table (teams_participant_keys.h).
  virtual std::vector<std::pair<MeetingParticipant, bool>> scrapeMeetingParticipants(const Element& window) = 0;
  virtual bool isCurrentUserMuted(const Element& root) = 0;
  virtual bool isWindowCompact(const Element& window) = 0;
  // Where a remote participant's shared content lies in the window.
  virtual std::optional<MixedVideoRect> getRemoteScreenShareRect(const Element& window) = 0;
  // The local user presents (the app's or page's own sharing indicator).
  virtual bool isScreensharingLocally(const Element& app, bool includeModuleHost) = 0;
  // The sharing indicator's windows; their frames bound a region share.
  virtual Elements getFullScreenShareWindows(const Element& app, bool includeModuleHost) = 0;
  // The "Share content" button is on screen (nobody presents from here).
  virtual bool isShareContentButtonScrapable(const Element& app) = 0;
  // Windows of any application that carry the desktop's sharing indicator.
  virtual Elements discoverScreenSharedWindows() = 0;
  // The browser's windows that show its tab-sharing bar: (bar seen, windows).
  virtual std::pair<bool, Elements> discoverScreensharedTabWindows(const Element& app) = 0;
};

// The recording's id table: the id of a key within a group.
using TeamsIdSource = std::function<std::int64_t(const std::string& group, const std::string& key)>;
// Makes the scrapes of one recording.
using TeamsScrapesMaker = std::function<std::shared_ptr<TeamsCallScrapes>(TeamsIdSource ids, const PlenumLogger& logger)>;

}  // namespace plenum
