#include "plenum/zoom/zoom_web_recorder.h"

#include <set>

#include "plenum/frame/browser_fan_out.h"
#include "plenum/zoom/zoom_web_url.h"

namespace plenum {

std::shared_ptr<ZoomWebRecorder> ZoomWebRecorder::create(const PlenumDesktopSdkConfig& config,
                                                         const RecorderEnvironment& environment,
                                                         const ReaderEnvironment& readers, ChromiumAppInfo browser) {
  std::shared_ptr<ZoomWebRecorder> detector(new ZoomWebRecorder(config, environment, readers, std::move(browser)));
  // No process, sleep or microphone checks of the driver's own: the pass
  // makes the browser's (with this detector's texts).
  PollDriver::Options poll{detector->browser_.bundleId,
                           detector->browser_.applicationTitle,
                           "zoom web",
                           detector->logger_,
                           detector->strand_.queue(),
                           environment.capture.clock,
                           std::chrono::seconds(1),
                           std::chrono::seconds(60),
                           environment.pointer};
  detector->poll_ = std::make_unique<PollDriver>(std::move(poll));
  detector->app_.follow(detector, *detector->poll_, &ZoomWebRecorder::pass, &ZoomWebRecorder::browserFound,
                        &ZoomWebRecorder::browserGone);
  return detector;
}

ZoomWebRecorder::ZoomWebRecorder(const PlenumDesktopSdkConfig& config, const RecorderEnvironment& environment,
                                 const ReaderEnvironment& readers, ChromiumAppInfo browser)
    : config_(config),
      environment_(environment),
      browser_(std::move(browser)),
      logger_(environment.logger("ZoomWebRecorder")),
      strand_(environment.queue("zoom-web-" + browser_.applicationTitle)),
      watcher_(BundleProcessWatcher::create(environment.capture, browser_.processName, strand_.queue(),
                                            browser_.programFolders)),
      app_(strand_, watcher_),
      reader_(readers, strand_.queue()),
      presence_(*environment.events, "zoom-web") {}

ZoomWebRecorder::~ZoomWebRecorder() {
  logger_.info("Stopping Zoom web recorder for " + browser_.applicationTitle + "...");
  watcher_->stop();
  strand_.call([this] { presence_.forget(); });
  poll_.reset();
}

void ZoomWebRecorder::browserFound(int pid) {
  logger_.info("Zoom web host found/opened. PID: " + std::to_string(pid) + ", bundleId: " + browser_.bundleId +
               ", app title: " + browser_.applicationTitle);
}

void ZoomWebRecorder::browserGone() { handleMeetingWindowClosed(); }

void ZoomWebRecorder::start() {
  logger_.info("Starting Zoom web recorder for " + browser_.applicationTitle + "...");
  app_.start();
}

std::shared_ptr<Meeting> ZoomWebRecorder::detectedMeeting() const {
  return strand_.call([this] { return presence_.detected(); });
}

void ZoomWebRecorder::pass() {
  auto running = poll_->begin(presence_.detected() != nullptr);
  if (!running || reading_) return;
  if (environment_.isEnteringSleep && environment_.isEnteringSleep()) {
    logger_.info("Skipping Zoom web poll while system is entering sleep");
    return;
  }
  if (!watcher_->getPID()) {
    logger_.debug("Zoom web host is not running on " + browser_.applicationTitle + ", skipping poll");
    return;
  }
  // The read finishes on the strand; what it finds after an exit is dropped.
  reading_ = true;
  std::weak_ptr<ZoomWebRecorder> self = weak_from_this();
  reader_.getOpenChromeTabSnapshot(browser_.applicationFolder, [self, exits = app_.exits()](ChromeSessionSnapshot snapshot) {
    if (auto alive = self.lock()) alive->onSnapshot(snapshot, exits);
  });
}

void ZoomWebRecorder::onSnapshot(const ChromeSessionSnapshot& snapshot, int exitsBefore) {
  reading_ = false;
  if (exitsBefore != app_.exits() || !app_.running() || !app_.started()) return;
  if (snapshot.readFailed) {
    logger_.warn("Zoom web session read failed on " + browser_.applicationTitle + ", skipping poll");
    return;
  }
  const auto canonical = zoom_web_url::canonicalMeetingUrls(snapshot.urls());
  const std::set<std::string> open(canonical.begin(), canonical.end());
  const std::string state = "sessionZoomWebUrlCount=" + std::to_string(open.size());
  if (lastLoggedResolverState_ != state) {
    logger_.info("ZoomWebResolver: " + state);
    lastLoggedResolverState_ = state;
  }

  if (const auto announced = presence_.detected()) {
    if (open.count(announced->url().value_or(""))) {
      consecutiveNilPolls_ = 0;
      return;
    }
    ++consecutiveNilPolls_;
    if (consecutiveNilPolls_ < kNilPollThreshold) {
      logger_.info("Zoom web non-detect poll " + std::to_string(consecutiveNilPolls_) + "/" +
                   std::to_string(kNilPollThreshold) + ", deferring close");
      return;
    }
    logger_.info("Closing Zoom web meeting after " + std::to_string(consecutiveNilPolls_) +
                 " consecutive non-detect polls");
    handleMeetingWindowClosed();
  }
  if (open.empty()) return;
  consecutiveNilPolls_ = 0;
  logger_.info("ZoomWebResolver detect transition on " + browser_.applicationTitle);
  MeetingFields fields;
  fields.url = *open.begin();
  presence_.detect(std::move(fields));
}

void ZoomWebRecorder::handleMeetingWindowClosed() {
  consecutiveNilPolls_ = 0;
  presence_.close();
}

ZoomWebChromiumRecorder::ZoomWebChromiumRecorder(const PlenumDesktopSdkConfig& config,
                                                 const RecorderEnvironment& environment,
                                                 const ReaderEnvironment& readers)
    : children_(perBrowser(supportedChromiumApps(), [&](const ChromiumAppInfo& browser) {
        return ZoomWebRecorder::create(config, environment, readers, browser);
      })) {}

void ZoomWebChromiumRecorder::start() {
  for (const auto& child : children_) child->start();
}

}  // namespace plenum
