#include "plenum/meet/meet_title_observer.h"

#include "platform/ax_names.h"
#include "plenum/accessibility/text_attribute.h"
#include "plenum/meet/meet_urls.h"

namespace plenum {
namespace {

constexpr int kWebAreaDepth = 6;

// The first web area below `element`: its children first, then their
// subtrees in order.
std::shared_ptr<AXUIWrapper> findWebArea(AXUIWrapper& element, int depth) {
  if (depth <= 0) return nullptr;
  const auto children = element.children().value_or(AXUIWrapper::Children{});
  for (const auto& child : children) {
    if (child && child->role() == platform::ax::kWebAreaRole) return child;
  }
  for (const auto& child : children) {
    if (!child) continue;
    if (auto found = findWebArea(*child, depth - 1)) return found;
  }
  return nullptr;
}

}  // namespace

bool showsMeetCall(const TabEvidence& evidence, const std::optional<std::string>& meetingUrl) {
  if (!meetingUrl) return false;
  if (evidence.pageAddress && canonicalMeetUrl(*evidence.pageAddress) == *meetingUrl) return true;
  const auto code = extractMeetingCode(*meetingUrl);
  if (!code) return false;
  return extractMeetingCode(evidence.windowTitle) == code ||
         (evidence.pageTitle && extractMeetingCode(*evidence.pageTitle) == code);
}

TabEvidence readTabEvidence(AXUIWrapper& window) {
  TabEvidence evidence;
  evidence.windowTitle = window.title().value_or("");
  if (auto page = findWebArea(window, kWebAreaDepth)) {
    evidence.pageTitle = page->title();
    evidence.pageAddress = textAttribute(*page, platform::ax::kDocument);
    if (!evidence.pageAddress) evidence.pageAddress = textAttribute(*page, platform::ax::kURL);
  }
  return evidence;
}

std::unique_ptr<MeetTitleObserver> MeetTitleObserver::start(platform::Accessibility& accessibility, int pid,
                                                            const PlenumLogger& logger, Changed changed) {
  logger.info("Starting AXObserver for title changes on PID " + std::to_string(pid));
  auto observer = accessibility.createObserver(
      pid, [changed = std::move(changed)](const platform::AXElement& element, const std::string&) { changed(element); });
  if (!observer.ok()) {
    logger.error("Failed to create AXObserver for title changes, error: " + platform::describe(observer.error()));
    return nullptr;
  }
  const auto added = (*observer)->addNotification(accessibility.application(pid), platform::ax::kTitleChanged);
  if (!added.ok()) {
    logger.error("Failed to add kAXTitleChangedNotification, error: " + platform::describe(added.error()));
    return nullptr;
  }
  logger.info("Started AXObserver for kAXTitleChangedNotification on PID " + std::to_string(pid));
  return std::unique_ptr<MeetTitleObserver>(new MeetTitleObserver(std::move(*observer)));
}

MeetTitleObserver::~MeetTitleObserver() = default;

}  // namespace plenum
