#pragma once
// LocalizationUtils: the language of one Teams interface and its texts. Each
// in-meeting recorder (and the app detector) holds its own, so a meeting in
// the app and one in a browser tab in another language do not mix.
//
// The language starts as "en-us" and changes only through detection: from
// the Teams app's process (the first element below it whose "AXLanguage" is
// set and is not the bare "en") or from a meeting window's own web document.
// A tag is matched to a table without regard to case, "en-ca" as "en-gb", and
// else by its primary language; a tag with no table at all uses "en-us". A
// key that the matched table lacks yields no text and one error line per
// language and key.
//
// Thread-safe: detection may replace the language while scrapes read it.

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "plenum/logging/plenum_logger.h"
#include "plenum/teams/teams_texts.h"

namespace plenum {

class AXUIWrapper;
class UiScrapingService;

class LocalizationUtils {
 public:
  static constexpr const char* kInitialLocale = "en-us";

  explicit LocalizationUtils(const PlenumLogger& logger, const TeamsTexts& texts = TeamsTexts::shared());

  std::string teamsLocale() const;
  // Takes a language tag as read from Teams ("en-ca" becomes "en-gb"); logs
  // "Found new MS Teams locale: <previous> -> <tag>" when it changed.
  void setTeamsLocale(std::string tag);

  // The app: the first element below the process's application (depth 20)
  // with a language other than "en"; nothing found leaves the language.
  void detectTeamsLocale(UiScrapingService& scraping, int pid);
  // A browser: the language of the web document inside the meeting window.
  void detectFromDocument(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& window);

  // The key's text in the current language, or none (logged once).
  std::optional<std::string> text(std::string_view key) const;

  // `use` called with the key's text; none without a text (`use` is then
  // not called). `use` returns an optional or a value.
  template <class Use>
  auto withLocalizedText(std::string_view key, Use&& use) const {
    using Result = std::invoke_result_t<Use, const std::string&>;
    if constexpr (isOptional<Result>::value) {
      auto found = text(key);
      return found ? std::forward<Use>(use)(*found) : Result{};
    } else {
      auto found = text(key);
      return found ? std::optional<Result>(std::forward<Use>(use)(*found)) : std::optional<Result>{};
    }
  }

 private:
  template <class T>
  struct isOptional : std::false_type {};
  template <class T>
  struct isOptional<std::optional<T>> : std::true_type {};

  void detectBelow(UiScrapingService& scraping, const std::shared_ptr<AXUIWrapper>& root, int pid,
                   std::string_view label);

  const PlenumLogger logger_;
  const TeamsTexts& texts_;
  mutable std::mutex mutex_;
  std::string locale_ = kInitialLocale;
  mutable std::set<std::pair<std::string, std::string>> reportedMissing_;
};

}  // namespace plenum
