#include "plenum/teams/localization_utils.h"

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/ui_scraping_service.h"

namespace plenum {

namespace {

using S = UiElementSelector;

S languageSelector() { return S::all({S::exists("AXLanguage"), S::negate(S::eq("AXLanguage", "en"))}); }

}  // namespace

LocalizationUtils::LocalizationUtils(const PlenumLogger& logger, const TeamsTexts& texts)
    : logger_(logger), texts_(texts) {}

std::string LocalizationUtils::teamsLocale() const {
  std::lock_guard lock(mutex_);
  return locale_;
}

void LocalizationUtils::setTeamsLocale(std::string tag) {
  if (tag == "en-ca") tag = "en-gb";
  std::string previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(locale_, tag);
  }
  if (previous != tag) logger_.infoJoined("Found new MS Teams locale:", previous, "->", tag);
}

void LocalizationUtils::detectBelow(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& root, int pid,
                                    std::string_view label) {
  auto found = root ? scraping.findElements(root, label, languageSelector(), 20, 1)
                    : scraping.findElements(pid, label, languageSelector(), 20, 1);
  if (found.empty()) return;
  auto language = found.front()->getAttribute("AXLanguage");
  const auto* tag = language ? language->get<std::string>() : nullptr;
  if (!tag) return;
  setTeamsLocale(*tag);
}

void LocalizationUtils::detectTeamsLocale(UiScrapingService& scraping, int pid) {
  detectBelow(scraping, nullptr, pid, "TEAMS - determine locale");
}

void LocalizationUtils::detectFromDocument(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& window) {
  if (!window) return;
  auto documents = scraping.findElements(window, "TEAMS - web document", S::eq("AXRole", "AXWebArea"), 20, 1);
  if (documents.empty()) return;
  detectBelow(scraping, documents.front(), 0, "TEAMS - determine web locale");
}

std::optional<std::string> LocalizationUtils::text(std::string_view key) const {
  const std::string locale = teamsLocale();
  const auto* language = texts_.match(locale);
  if (!language) language = texts_.find(kInitialLocale);
  if (!language) {
    logger_.error("Somehow we didn't even load the English locale. This should never happen.");
    return std::nullopt;
  }
  if (auto found = TeamsTexts::text(*language, key)) return std::string(*found);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = reportedMissing_.emplace(locale, std::string(key)).second;
  }
  if (first) logger_.errorJoined("Couldn't localization key", key, "in locale", locale, "This should never happen.");
  return std::nullopt;
}

}  // namespace plenum
