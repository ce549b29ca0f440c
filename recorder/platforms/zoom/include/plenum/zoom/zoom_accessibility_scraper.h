#pragma once
// ZoomAccessibilityScraper: the recorder's built-in reading of the Linux
// client's accessibility tree, used when no script-driven scraper is given.
// It looks at most 8 levels below the element it is handed:
//
//   - a participant tile is an element described "participant" (optionally
//     followed by ";"-separated flags "video", "muted", "speaking"); its
//     name is the participant's display name, its frame the tile; the id is
//     the recording's stable id of that name in the group "participants";
//   - the local user's name is the name of an element described
//     "local user";
//   - the microphone is on while a button named "Mute" is shown (muted, the
//     client shows "Unmute");
//   - the view of a remote share is an element described "shared screen";
//   - the meeting's title is the name of an element described
//     "meeting topic".
//
// Not thread-safe: its recorder calls it from one strand.

#include <cstdint>
#include <functional>
#include <string>

#include "plenum/zoom/zoom_meeting_scraper.h"

namespace plenum {

class ZoomAccessibilityScraper final : public ZoomMeetingScraper {
 public:
  // A stable id for a text within a group (the meeting recorder's).
  using IdSource = std::function<std::int64_t(const std::string& group, const std::string& text)>;

  explicit ZoomAccessibilityScraper(IdSource ids);

  bool isNotMuted(AXUIWrapper& root) override;
  std::shared_ptr<AXUIWrapper> findScreenShareEl(AXUIWrapper& root) override;
  std::optional<std::string> scrapeLocalUserName(AXUIWrapper& root) override;
  std::optional<std::string> scrapeMeetingTitle(AXUIWrapper& root) override;
  std::vector<MeetingParticipant> scrapeJS(AXUIWrapper& root) override;

  // The maker of these scrapers over a recording's meeting recorder.
  static ZoomScraperMaker maker();

 private:
  const IdSource ids_;
};

}  // namespace plenum
