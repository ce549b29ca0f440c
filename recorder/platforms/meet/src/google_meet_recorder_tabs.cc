// GoogleMeetRecorder: the main window's title changes, and whether the
// window still shows the call's tab.

#include <algorithm>

#include "plenum/meet/google_meet_recorder.h"

namespace plenum {
namespace {

const char* word(bool value) { return value ? "true" : "false"; }

}  // namespace

void GoogleMeetRecorder::startTitleObserver(int pid) {
  stopTitleObserver();
  if (!sources_.accessibility) return;
  std::weak_ptr<GoogleMeetRecorder> self = weak_from_this();
  std::weak_ptr<base::Executor> queue = strand_.queue();
  // A change of the captured main window's title blanks at once; the strand
  // then reads which tab shows.
  titleObserver_ = MeetTitleObserver::start(
      *sources_.accessibility, pid, logger_,
      [self, queue, guard = tabSwitchGuard_](const platform::AXElement& element) {
        const bool toldPending = guard->titleChanged(element);
        auto q = queue.lock();
        if (!q) return;
        q->async([self, element, toldPending] {
          if (auto alive = self.lock()) alive->onTitleChanged(element, toldPending);
        });
      });
  ++titleGeneration_;
}

void GoogleMeetRecorder::stopTitleObserver() {
  ++titleGeneration_;
  if (!titleObserver_) return;
  titleObserver_.reset();
  logger_.info("Stopped AXObserver for title changes");
}

bool GoogleMeetRecorder::isMainMeetingWindowElement(const platform::AXElement& element) const {
  return std::any_of(meetingWindows_.begin(), meetingWindows_.end(), [&](const GoogleMeetWindow& window) {
    return window.kind == GoogleMeetWindow::Kind::main && window.window && window.window->element() == element;
  });
}

bool GoogleMeetRecorder::hasWindowOfKind(GoogleMeetWindow::Kind kind) const {
  return std::any_of(meetingWindows_.begin(), meetingWindows_.end(),
                     [&](const GoogleMeetWindow& window) { return window.kind == kind; });
}

void GoogleMeetRecorder::armTabSwitchGuard() {
  const auto& active = slot_.active();
  if (!active || !mainMeeting_ || !isMainMeetingWindowElement(mainMeeting_->element())) {
    tabSwitchGuard_->disarm();
    return;
  }
  std::weak_ptr<GoogleMeetMeetingRecording> recording = active->recorder;
  tabSwitchGuard_->arm(mainMeeting_->element(), [recording] {
    if (auto live = recording.lock()) live->onTabVisibilityResolutionPending();
  });
}

void GoogleMeetRecorder::onTitleChanged(const platform::AXElement& element, bool toldPending) {
  if (!titleObserver_ || !mainMeeting_ || mainMeeting_->element() != element) return;
  const std::uint64_t generation = ++titleGeneration_;
  if (sources_.windows) sources_.windows->markMainWindowDirty();
  const bool capturingMain = isMainMeetingWindowElement(element);
  logger_.info(std::string("kAXTitleChangedNotification: notification fired! (capturingMain: ") + word(capturingMain) +
               ")");
  const auto& active = slot_.active();
  if (!capturingMain) {
    isOnMeetTab_ = false;
  } else if (active && !toldPending) {
    active->recorder->onTabVisibilityResolutionPending();
  }
  // The browser is asked off the strand; the answer comes back to it.
  const auto meeting = presence_.detected();
  const auto meetingUrl = meeting ? meeting->url() : std::nullopt;
  std::weak_ptr<GoogleMeetRecorder> self = weak_from_this();
  std::weak_ptr<base::Executor> strand = strand_.queue();
  titleQueue_->async([self, strand, window = mainMeeting_, meetingUrl, generation, element, capturingMain] {
    const auto evidence = readTabEvidence(*window);
    const bool onMeetTab = showsMeetCall(evidence, meetingUrl);
    auto q = strand.lock();
    if (!q) return;
    q->async([self, generation, evidence, onMeetTab, element, capturingMain] {
      if (auto alive = self.lock()) alive->applyTitleChange(generation, evidence, onMeetTab, element, capturingMain);
    });
  });
}

void GoogleMeetRecorder::applyTitleChange(std::uint64_t generation, const TabEvidence& evidence, bool onMeetTab,
                                          const platform::AXElement& element, bool wasCapturingMain) {
  if (!titleObserver_ || generation != titleGeneration_) return;
  const bool hasMain = hasWindowOfKind(GoogleMeetWindow::Kind::main);
  const bool capturingMain = isMainMeetingWindowElement(element);
  if (hasMain && !capturingMain) return;
  const bool previous = isOnMeetTab_;
  isOnMeetTab_ = onMeetTab;
  // While a picture-in-picture window is captured the tab does not matter.
  const bool capturingPip = hasWindowOfKind(GoogleMeetWindow::Kind::popout);
  if (const auto& active = slot_.active(); active && !capturingPip) active->recorder->onTabVisibilityChanged(onMeetTab);
  const std::string titles =
      "windowTitle: '" + evidence.windowTitle + "', effectiveTitle: '" + evidence.effectiveTitle() + "'";
  logger_.info("kAXTitleChangedNotification: windowTitle='" + evidence.windowTitle + "', effectiveTitle='" +
               evidence.effectiveTitle() + "'. BundleId: " + browser_.bundleId);
  if (onMeetTab != previous) {
    logger_.info("Tab visibility changed on " + browser_.applicationTitle + ": " +
                 (onMeetTab ? "ON Meet tab" : "OFF Meet tab") + " (" + titles + ", wasCapturingMain: " +
                 word(wasCapturingMain) + ", capturingMain: " + word(capturingMain) + ", capturingPIP: " +
                 word(capturingPip) + ") bundleId: " + browser_.bundleId);
  }
}

void GoogleMeetRecorder::tellReadTabVisibility(bool onMeetTab) {
  // A title change still being read is older than this.
  ++titleGeneration_;
  isOnMeetTab_ = onMeetTab;
  const bool capturingPip = hasWindowOfKind(GoogleMeetWindow::Kind::popout);
  if (const auto& active = slot_.active(); active && !capturingPip) active->recorder->onTabVisibilityChanged(onMeetTab);
  logger_.info("Tab visibility changed on " + browser_.applicationTitle + ": " +
               (onMeetTab ? "ON Meet tab" : "OFF Meet tab") + " (read from the main window, capturingPIP: " +
               word(capturingPip) + ") bundleId: " + browser_.bundleId);
}

}  // namespace plenum
