#pragma once
// TeamsScraper: the state of a Teams call read from the accessibility tree of
// the window being recorded: the participants with their mute and video
// state, who speaks and where each tile lies; whether the local user is
// muted; whether the window is the compact call window; whether the local
// user shares the screen and whether the "Share content" button can be
// found; where a remote participant's shared content lies.
//
// Interface texts are looked up in the language of this recording's Teams
// interface (its own LocalizationUtils); a text that is missing gives the
// operation's no-text outcome (false, none, a test that does not match).
//
// Participant ids come from the recording's id table (group "participants"):
// the local user under its own key, everyone else under their name, a second
// person of the same name in the same window under a key of their own (see
// teams_participant_keys.h).
//
// One per in-meeting recorder. The only state kept between calls is who was
// last reported speaking, so that a speaker is logged when they start;
// thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/plenum_logger.h"
#include "plenum/teams/localization_utils.h"
#include "plenum/teams/teams_call_scrapes.h"

namespace plenum {

class AXUIWrapper;
class AxToolkit;

class TeamsScraper final : public TeamsCallScrapes {
 public:
  // (participant, is the local user)
  using Participants = std::vector<std::pair<MeetingParticipant, bool>>;

  TeamsScraper(std::shared_ptr<AxToolkit> toolkit, TeamsIdSource ids);

  // The maker a Teams in-meeting recorder takes: one scraper per recording.
  static TeamsScrapesMaker maker(std::shared_ptr<AxToolkit> toolkit);

  // The language of this recording's Teams interface.
  LocalizationUtils& texts() { return texts_; }

  // Teams' compact call window.
  bool isWindowCompact(const Element& root) override;
  // Teams' "Sharing Indicator" windows below `root` and, when asked, those of
  // its module host process.
  bool isScreensharingLocally(const Element& root, bool includeModuleHost) override;
  Elements getFullScreenShareWindows(const Element& root, bool includeModuleHost) override;
  // The "Share content" button can be reached (English only).
  bool isShareContentButtonScrapable(const Element& root) override;
  // The microphone button offers to unmute.
  bool isCurrentUserMuted(const Element& root) override;
  // The participants shown in the meeting window (and its picture-in-picture
  // windows), each once, in the order first seen. The interface language is
  // first read from the window's web document.
  Participants scrapeMeetingParticipants(const Element& root) override;
  // Where a remote participant's shared content lies in `root`.
  std::optional<MixedVideoRect> getRemoteScreenShareRect(const Element& root) override;
  // Windows of any application that carry the desktop's sharing indicator.
  Elements discoverScreenSharedWindows() override;
  // The browser's windows that show its tab-sharing bar (TeamsTopLevelScraper).
  std::pair<bool, Elements> discoverScreensharedTabWindows(const Element& app) override;

  // A display name without the markers of unverified or external users.
  std::string cleanParticipantName(std::string_view name) const;

 private:
  struct Found;
  struct Speaking;
  std::optional<UiElementSelector> participantSelector() const;
  Speaking speaking(const Element& root, const UiElementSelector& participants, const Elements& elements);
  std::optional<Found> participantOf(const Element& root, AXUIWrapper& element, bool compact, const Speaking& speaking);
  void assignIds(std::vector<Found>& found) const;
  static Participants mergedById(std::vector<Found> found);
  void logNewSpeakers(const Participants& participants);

  const std::shared_ptr<AxToolkit> toolkit_;
  UiScrapingService& scraping_;
  const TeamsIdSource ids_;
  const PlenumLogger logger_;
  LocalizationUtils texts_;
  std::mutex mutex_;
  std::set<std::int64_t> speakers_;  // last reported speaking
};

}  // namespace plenum
