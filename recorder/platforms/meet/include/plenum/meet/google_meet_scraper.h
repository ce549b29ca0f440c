#pragma once
// The state of a Meet call page read from Chromium's accessibility tree on
// the in-meeting recorder's ticks: the microphone, the call controls, the
// meeting title, another participant's screen share, the local user
// presenting, the local user's name and the roster (the participants'
// tiles, mute state, active speaker, host and the overflow count).
//
// On Linux, Chromium gives a web element's accessible name (its aria-label)
// as AXTitle, where other platforms give it as AXDescription; texts the page
// names elements with are matched on either.
//
// Participants with the same display name stay apart: the second tile
// captioned "Ada" in one scrape is keyed "Ada #2" (its uniqueId, and the key
// of its id), the third "Ada #3". A participant whose id does not fit 32
// bits (the tile rectangle's id) is left out.
//
// One per in-meeting recorder, used from its queue (the host name it keeps
// is its only state); the class-level hasActiveCallControls from any thread.
// Nothing throws: what the page does not show gives an absent result, false
// or no participant.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/core/meeting.h"
#include "plenum/core/mixed_video_rect.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/meet/google_meet_window.h"

namespace plenum {

class GoogleMeetScraper {
 public:
  // A participant's id from its key: the same key always gives the same id
  // for the life of the recording (the core recorder's ids of the group
  // "participants").
  using ParticipantIds = std::function<std::int64_t(const std::string& key)>;

  struct RosterScrape {
    // One per accepted video tile, in tile order.
    std::vector<MeetingParticipant> participants;
    // The number on Meet's overflow tile; 0 when the page has tile slots but
    // none shows a number; absent without a main area or tile slots.
    std::optional<std::int64_t> collapsed;
  };

  GoogleMeetScraper(UiScrapingService& scraping, ParticipantIds participantIds, std::shared_ptr<LogContext> log);

  // The page says the local audio is merged with a nearby device.
  bool isAudioMerged(const std::shared_ptr<AXUIWrapper>& root);
  // Whether the microphone is on: false when the microphone button offers to
  // turn it on, true when it offers to turn it off; absent when the page shows
  // no microphone button (the caller keeps what it knew).
  std::optional<bool> isNotMuted(const std::shared_ptr<AXUIWrapper>& root);
  // Call controls with a microphone button.
  static bool hasActiveCallControls(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& root);
  // The meeting title the page shows in its call header.
  std::optional<std::string> scrapeMeetingTitle(const std::shared_ptr<AXUIWrapper>& root);
  // Where another participant's screen share is shown, as fractions of the window.
  std::optional<MixedVideoRect> scrapeRemoteScreenShare(const GoogleMeetWindow& window);
  std::shared_ptr<AXUIWrapper> scrapeRawRemoteScreenShare(const GoogleMeetWindow& window);
  // The local user is presenting.
  bool scrapeIsScreensharingLocally(const GoogleMeetWindow& window);
  // The local user's display name: the floating name, the first entry of
  // the people panel (main windows only), the caption of a tile marked as
  // the local one, or a caption "<name> (You)".
  std::optional<std::string> scrapeLocalUserName(const GoogleMeetWindow& window);

  // The participants the window's main area shows, and the overflow count.
  // A tile with a host marker makes its caption the host name.
  RosterScrape scrapeMeetingParticipants(const GoogleMeetWindow& window);
  // The id of the participant last seen with a host marker.
  std::optional<std::int64_t> getHostId() const;
  const std::optional<std::string>& hostName() const { return hostName_; }

  // The number in an overflow caption ("+12", "12 others", "99+"): the first
  // run of numeric characters, read as a decimal integer; none when there is
  // no such run or it is no decimal integer (other scripts' digits, a
  // fraction, a value out of range).
  static std::optional<std::int64_t> parseCollapsedCount(std::string_view text);

 private:
  std::optional<MeetingParticipant> participantFromTile(const std::shared_ptr<AXUIWrapper>& tile,
                                                        AXUIWrapper& window, std::map<std::string, int>& seen);

  UiScrapingService& scraping_;
  const ParticipantIds participantIds_;
  const PlenumLogger logger_;
  std::optional<std::string> hostName_;
  std::optional<std::string> hostKey_;  // the key of the host's id
};

}  // namespace plenum
