#include "plenum/meet/google_meet_probe.h"

#include <cstdio>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/meet/google_meet_scraper.h"
#include "plenum/meet/meet_urls.h"

namespace plenum {

namespace {

const char* nameOf(bool missed) { return missed ? "missed_detection" : "premature_close"; }

std::string oneDecimal(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

std::shared_ptr<GoogleMeetProbe> GoogleMeetProbe::create(Dependencies dependencies) {
  return std::shared_ptr<GoogleMeetProbe>(new GoogleMeetProbe(std::move(dependencies)));
}

GoogleMeetProbe::GoogleMeetProbe(Dependencies dependencies)
    : deps_(std::move(dependencies)), logger_(deps_.logContext, std::string(kPlenumSubsystem), "GoogleMeetProbe") {}

GoogleMeetProbe::~GoogleMeetProbe() { shutdown(); }

void GoogleMeetProbe::shutdown() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  missed_.cancel();
  premature_.cancel();
}

std::string GoogleMeetProbe::identity() const { return "app=" + deps_.applicationTitle + " bundle=" + deps_.bundleId; }

void GoogleMeetProbe::armMissedDetection(int pid, std::string reason, Operations operations) {
  arm(Kind::missedDetection, kMissedDetectionDelay, pid, std::move(reason), std::nullopt, std::move(operations));
}

void GoogleMeetProbe::armPrematureClose(const std::optional<std::string>& closedUrl, int pid, Operations operations) {
  auto expected = closedUrl ? extractMeetingCode(*closedUrl) : std::nullopt;
  if (!expected) {
    logger_.info("MEETING_PROBE: skip_arm premature_close reason=no_expected_code " + identity() +
                 " closedUrl=" + closedUrl.value_or("nil"));
    return;
  }
  arm(Kind::prematureClose, kPrematureCloseDelay, pid, *expected, expected, std::move(operations));
}

void GoogleMeetProbe::arm(Kind kind, base::Duration delay, int pid, std::string context,
                          std::optional<std::string> expected, Operations operations) {
  const auto armedAt = deps_.clock->now();
  std::weak_ptr<GoogleMeetProbe> weak = weak_from_this();
  deps_.queue->async([weak, kind, delay, pid, armedAt, context = std::move(context), expected = std::move(expected),
                      operations = std::move(operations)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    auto& slot = kind == Kind::missedDetection ? self->missed_ : self->premature_;
    if (self->stopped_ || slot.isPending()) return;
    slot = self->deps_.queue->asyncAfter(delay, [weak, kind, pid, armedAt, context, expected, operations] {
      if (auto self = weak.lock()) self->runCheck(kind, armedAt, pid, context, expected, operations);
    });
  });
}

void GoogleMeetProbe::runCheck(Kind kind, base::SystemTime armedAt, int pid, const std::string& context,
                               const std::optional<std::string>& expected, const Operations& operations) {
  const bool missed = kind == Kind::missedDetection;
  const auto dt = oneDecimal(std::chrono::duration<double>(deps_.clock->now() - armedAt).count());
  logger_.info(std::string("MEETING_PROBE: check kind=") + nameOf(missed) + " " + identity() + " context=" + context +
               " dtFromArm=" + dt + "s");
  if (!operations.microphoneInUse() || !operations.browserRunning() || operations.hasDetectedMeeting()) return;
  auto windows = operations.generalWindows(pid);
  if (windows.empty()) windows = operations.pipWindows(pid);
  if (windows.empty() || !deps_.scraping) return;
  const auto window = windows.front();
  if (!GoogleMeetScraper::hasActiveCallControls(*deps_.scraping, window)) return;

  std::optional<std::string> scrapedUrl;
  for (const auto& area : deps_.scraping->findElements(window, "GoogleMeetProbe - extractMeetUrl - AXWebArea search",
                                                       UiElementSelector::eq("AXRole", "AXWebArea"), 15)) {
    auto value = area->getAttribute("AXURL");
    const auto* url = value ? value->get<platform::AXURL>() : nullptr;
    if (url && url->address.find(kMeetWebHost) != std::string::npos && extractMeetingCode(url->address)) {
      scrapedUrl = url->address;
      break;
    }
  }
  const auto scrapedCode = scrapedUrl ? extractMeetingCode(*scrapedUrl) : std::nullopt;
  if (!missed && (!scrapedCode || scrapedCode != expected)) return;
  logger_.info(std::string("MEETING_PROBE: ") + nameOf(missed) + " " + identity() + " context=" + context +
               " scrapedUrl=" + scrapedUrl.value_or("nil") + " scrapedCode=" + scrapedCode.value_or("nil") +
               " dtFromArm=" + dt + "s");
}

}  // namespace plenum
