#include "plenum/zoom/zoom_accessibility_scraper.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/core/kestrel_meeting_recorder.h"

namespace plenum {
namespace {

constexpr int kMaxDepth = 8;

// The elements below `root` (not `root` itself), down to kMaxDepth levels
// and in tree order, that `match`; only the first when `first` is set.
void collect(AXUIWrapper& root, const std::function<bool(AXUIWrapper&)>& match, bool first,
             std::vector<std::shared_ptr<AXUIWrapper>>& found, int depth = 1) {
  if (depth > kMaxDepth) return;
  auto children = root.children();
  if (!children) return;
  for (const auto& child : *children) {
    if (!child) continue;
    if (match(*child)) {
      found.push_back(child);
      if (first) return;
    }
    collect(*child, match, first, found, depth + 1);
    if (first && !found.empty()) return;
  }
}

std::shared_ptr<AXUIWrapper> findFirst(AXUIWrapper& root, const std::function<bool(AXUIWrapper&)>& match) {
  std::vector<std::shared_ptr<AXUIWrapper>> found;
  collect(root, match, true, found);
  return found.empty() ? nullptr : found.front();
}

// The description's first ";"-separated word, and the rest as flags.
struct Description {
  std::string kind;
  std::vector<std::string> flags;
  bool has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

Description describe(AXUIWrapper& element) {
  Description result;
  const auto text = element.desc();
  if (!text) return result;
  std::stringstream words(*text);
  for (std::string word; std::getline(words, word, ';');) {
    if (result.kind.empty()) {
      result.kind = word;
    } else {
      result.flags.push_back(word);
    }
  }
  return result;
}

auto describedAs(const std::string& kind) {
  return [kind](AXUIWrapper& element) { return describe(element).kind == kind; };
}

std::optional<std::string> nameOfFirst(AXUIWrapper& root, const std::string& kind) {
  auto element = findFirst(root, describedAs(kind));
  return element ? element->title() : std::nullopt;
}

}  // namespace

ZoomAccessibilityScraper::ZoomAccessibilityScraper(IdSource ids) : ids_(std::move(ids)) {}

bool ZoomAccessibilityScraper::isNotMuted(AXUIWrapper& root) {
  return findFirst(root, [](AXUIWrapper& element) {
           return element.role() == "AXButton" && element.title() == "Mute";
         }) != nullptr;
}

std::shared_ptr<AXUIWrapper> ZoomAccessibilityScraper::findScreenShareEl(AXUIWrapper& root) {
  return findFirst(root, describedAs("shared screen"));
}

std::optional<std::string> ZoomAccessibilityScraper::scrapeLocalUserName(AXUIWrapper& root) {
  return nameOfFirst(root, "local user");
}

std::optional<std::string> ZoomAccessibilityScraper::scrapeMeetingTitle(AXUIWrapper& root) {
  return nameOfFirst(root, "meeting topic");
}

std::vector<MeetingParticipant> ZoomAccessibilityScraper::scrapeJS(AXUIWrapper& root) {
  std::vector<std::shared_ptr<AXUIWrapper>> tiles;
  collect(root, describedAs("participant"), false, tiles);
  std::vector<MeetingParticipant> participants;
  for (const auto& tile : tiles) {
    const auto name = tile->title();
    if (!name || name->empty()) continue;
    const Description description = describe(*tile);
    MeetingParticipant participant;
    participant.id = ids_("participants", *name);
    participant.uniqueId = *name;
    participant.name = *name;
    participant.videoOn = description.has("video");
    participant.audioOn = !description.has("muted");
    participant.isActiveSpeaker = description.has("speaking");
    const auto frame = tile->frame();
    const auto relative = tile->getProportionalFrameRelativeTo(root, std::nullopt, 0);
    if (frame && relative && frame->size.height > 0 && participant.id >= std::numeric_limits<std::int32_t>::min() &&
        participant.id <= std::numeric_limits<std::int32_t>::max()) {
      participant.mixedRect = MixedVideoRect{static_cast<std::int32_t>(participant.id), false,
                                             relative->origin.x, relative->origin.y, relative->size.width,
                                             relative->size.height, frame->size.width / frame->size.height};
    }
    participants.push_back(std::move(participant));
  }
  return participants;
}

ZoomScraperMaker ZoomAccessibilityScraper::maker() {
  return [](std::shared_ptr<KestrelMeetingRecorder> recorder, const std::string&) {
    return std::make_shared<ZoomAccessibilityScraper>(
        [recorder](const std::string& group, const std::string& text) { return recorder->getIdForString(group, text); });
  };
}

}  // namespace plenum
