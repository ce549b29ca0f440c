#include "plenum/zoom/zoom_scraper.h"

#include <nlohmann/json.hpp>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/zoom/zoom_scraping_logic.h"

namespace plenum {

namespace {

constexpr const char* kConsoleShim =
    "var console = {\n  log(message) { _consoleLog(message) },\n  warn(message) { _consoleWarn(message) },\n"
    "  error(message) { _consoleError(message) }\n}";

JsNativeFunction logTo(PlenumLogger logger, void (PlenumLogger::*write)(std::string_view, bool) const) {
  return [logger = std::move(logger), write](const std::vector<std::string>& arguments) -> JsNativeResult {
    (logger.*write)(arguments.empty() ? std::string("undefined") : arguments.front(), true);
    return {};
  };
}

}  // namespace

ZoomScraper::ZoomScraper(AxToolkit& toolkit, Sources sources, std::shared_ptr<LogContext> logContext,
                         std::string windowId)
    : logger_(std::move(logContext), std::string(kPlenumSubsystem), "ZoomScraper", std::move(windowId)),
      context_(toolkit) {
  installGlobals(sources);
  loadScript(sources);
}

ZoomScraperMaker ZoomScraper::maker(std::shared_ptr<AxToolkit> toolkit, std::shared_ptr<ZoomScrapingLogic> logic,
                                    std::function<std::optional<std::string>(const PlenumLogger& logger)> readZoomVersion,
                                    std::shared_ptr<LogContext> logContext) {
  return [=](std::shared_ptr<KestrelMeetingRecorder> recorder, const std::string& windowId)
             -> std::shared_ptr<ZoomMeetingScraper> {
    std::weak_ptr<KestrelMeetingRecorder> weak = recorder;
    Sources sources{logic, readZoomVersion, [weak](const std::string& group, const std::string& text) -> std::int64_t {
                      auto owner = weak.lock();
                      return owner ? owner->getIdForString(group, text) : 0;
                    }};
    return std::make_shared<ZoomScraper>(*toolkit, std::move(sources), logContext, windowId);
  };
}

void ZoomScraper::installGlobals(const Sources& sources) {
  context_.evaluate(kConsoleShim);
  context_.defineFunction("_consoleLog", logTo(logger_, &PlenumLogger::info));
  context_.defineFunction("_consoleWarn", logTo(logger_, &PlenumLogger::warn));
  context_.defineFunction("_consoleError", logTo(logger_, &PlenumLogger::error));
  auto ids = sources.idForString;
  context_.defineObject("recorder", {{"getIdForString2", [ids](const std::vector<std::string>& a) -> JsNativeResult {
                                        if (!ids || a.size() < 2) return {};
                                        return static_cast<double>(ids(a[0], a[1]));
                                      }}});
}

void ZoomScraper::loadScript(const Sources& sources) {
  const auto version = sources.readZoomVersion ? sources.readZoomVersion(logger_) : std::nullopt;
  logger_.info("Loading scraping JS logic for Zoom Version " + version.value_or("latest"));
  if (!sources.logic) {
    logger_.error("ERROR: Failed to load scraping code - no source of scraping logic");
    return;
  }
  auto& logic = *sources.logic;
  logger_.info("Loading scraping logic manifest from " + logic.manifestLocation());
  auto text = logic.manifestText();
  if (!text) {
    logger_.error("ERROR: Failed to load scraping code - " + text.error().message);
    return;
  }
  auto manifest = parseZoomScrapingManifest(*text);
  if (!manifest) {
    logger_.error("ERROR: Failed to load scraping code - " + manifest.error().message);
    return;
  }
  if (!manifest->wellFormed) logger_.error("FAILED to load manifest! Call recording will not work properly.");
  for (const auto& key : manifest->unusable) {
    logger_.error("Scraping manifest entry " + key + " names no script file; it is ignored");
  }
  auto pin = manifest->scriptFor(version);
  if (!pin) {
    logger_.error("ERROR: Failed to load scraping code -- latest not found in manifest! Scraping will not work.");
    return;
  }
  logger_.info("Loading scraping logic from " + logic.scriptLocation(pin->name + ".js"));
  auto script = logic.script(*pin);
  if (!script) {
    logger_.error("ERROR: Failed to load scraping code - " + script.error().message);
    return;
  }
  hasScript_ = true;
  if (auto ran = context_.run(*script); !ran) logger_.error(ran.error().message);
}

JsEvaluation ZoomScraper::call(AXUIWrapper& root, const char* text) {
  context_.setGlobalElement("root", root.shared_from_this());
  auto value = context_.evaluate(text);
  if (value.threw) {
    logger_.error(value.exception.value_or("Couldn't print exception from JS Context! This should never happen."));
  }
  return value;
}

bool ZoomScraper::isNotMuted(AXUIWrapper& root) {
  return call(root, "ZoomScraperScripts.isNotMuted(root)").truthy;
}

std::shared_ptr<AXUIWrapper> ZoomScraper::findScreenShareEl(AXUIWrapper& root) {
  return call(root, "ZoomScraperScripts.findScreenShareEl(root)").element;
}

std::optional<std::string> ZoomScraper::scrapeLocalUserName(AXUIWrapper& root) {
  return call(root, "ZoomScraperScripts.scrapeLocalUserName(root)").text;
}

std::optional<std::string> ZoomScraper::scrapeMeetingTitle(AXUIWrapper& root) {
  return call(root, "ZoomScraperScripts.scrapeMeetingTitle(root)").text;
}

std::vector<MeetingParticipant> ZoomScraper::scrapeJS(AXUIWrapper& root) {
  auto value = call(root, "ZoomScraperScripts.scrapeJS(root)");
  auto array = value.json ? nlohmann::json::parse(*value.json, nullptr, false) : nlohmann::json();
  if (!array.is_array()) {
    logger_.error("Find video participants failed");
    return {};
  }
  std::vector<MeetingParticipant> participants;
  for (const auto& item : array) {
    if (!item.is_object()) continue;
    if (auto participant = MeetingParticipant::fromDictionary(item)) participants.push_back(std::move(*participant));
  }
  return participants;
}

}  // namespace plenum
