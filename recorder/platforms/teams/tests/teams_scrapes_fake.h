#pragma once
// A scripted TeamsCallScrapes for the recorder's tests: what each window
// (by its element) and the application answer is set by the test, and the
// participants it returns get their ids from the recording's id table
// through the participant keys, as the accessibility scraper's do.

#include <unordered_map>
#include <string>
#include <vector>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/teams/teams_call_scrapes.h"
#include "plenum/teams/teams_participant_keys.h"

namespace plenum::test {

// One person a window shows.
struct Shown {
  std::string name;
  bool me = false;
  bool speaking = false;
  bool audioOn = true;
  std::optional<MixedVideoRect> tile;
};

struct WindowScript {
  std::vector<Shown> roster;
  bool muted = false;
  bool compact = false;
  std::optional<MixedVideoRect> remoteShare;
};

class ScriptedScrapes final : public TeamsCallScrapes {
 public:
  explicit ScriptedScrapes(TeamsIdSource ids = {}) : ids_(std::move(ids)) {}
  void setIds(TeamsIdSource ids) { ids_ = std::move(ids); }

  // By the window's element (as compared by AXUIWrapper::isEqual).
  std::unordered_map<platform::AXElement, WindowScript> windows;
  bool muted = false;
  bool sharingLocally = false;
  bool shareContentButton = false;
  Elements sharingIndicators;
  Elements sharedWindows;
  std::pair<bool, Elements> tabBar;

  std::vector<std::pair<MeetingParticipant, bool>> scrapeMeetingParticipants(const Element& window) override {
    const auto& roster = script(window).roster;
    std::vector<std::string> names;
    for (const auto& person : roster) {
      if (!person.me) names.push_back(person.name);
    }
    const auto keys = remoteKeys(names);
    std::vector<std::pair<MeetingParticipant, bool>> result;
    std::size_t remote = 0;
    for (const auto& person : roster) {
      MeetingParticipant p;
      const std::string key = person.me ? localUserKey() : keys[remote++];
      p.id = ids_(std::string(kParticipantsGroup), key);
      p.name = p.uniqueId = person.name;
      p.audioOn = person.audioOn;
      p.isActiveSpeaker = person.speaking;
      p.mixedRect = person.tile;
      if (p.mixedRect) p.mixedRect->id = static_cast<std::int32_t>(p.id);
      result.emplace_back(std::move(p), person.me);
    }
    return result;
  }
  bool isCurrentUserMuted(const Element& root) override {
    auto it = windows.find(root->element());
    return it == windows.end() ? muted : it->second.muted;
  }
  bool isWindowCompact(const Element& window) override { return script(window).compact; }
  std::optional<MixedVideoRect> getRemoteScreenShareRect(const Element& window) override {
    return script(window).remoteShare;
  }
  bool isScreensharingLocally(const Element&, bool) override { return sharingLocally; }
  Elements getFullScreenShareWindows(const Element&, bool) override { return sharingIndicators; }
  bool isShareContentButtonScrapable(const Element&) override { return shareContentButton; }
  Elements discoverScreenSharedWindows() override { return sharedWindows; }
  std::pair<bool, Elements> discoverScreensharedTabWindows(const Element&) override { return tabBar; }

 private:
  const WindowScript& script(const Element& window) {
    static const WindowScript kNothing;
    auto it = windows.find(window->element());
    return it == windows.end() ? kNothing : it->second;
  }
  TeamsIdSource ids_;
};

}  // namespace plenum::test
