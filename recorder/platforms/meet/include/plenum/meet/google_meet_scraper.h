#pragma once
// The state of a Meet call page read from Chromium's accessibility tree on
// the in-meeting recorder's ticks: the microphone, the call controls, the
// meeting title, another participant's screen share and the local user
// presenting.
//
// On Linux, Chromium gives a web element's accessible name (its aria-label)
// as AXTitle, where other platforms give it as AXDescription; texts the page
// names elements with are matched on either.
//
// One per in-meeting recorder, used from its queue; the class-level
// hasActiveCallControls from any thread. Nothing throws: what the page does
// not show gives an absent result or false.

#include <memory>
#include <optional>
#include <string>

#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/core/mixed_video_rect.h"
#include "plenum/meet/google_meet_window.h"

namespace plenum {

class GoogleMeetScraper {
 public:
  explicit GoogleMeetScraper(UiScrapingService& scraping) : scraping_(scraping) {}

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

 private:
  UiScrapingService& scraping_;
};

// `inner` as fractions of `outer` (x, y, width, height); absent when the
// outer rectangle has no width or height.
std::optional<MixedVideoRect> proportionalRect(const platform::AXRect& inner, const platform::AXRect& outer);

}  // namespace plenum
