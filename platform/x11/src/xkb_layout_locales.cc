#include "xkb_layout_locales.h"

#include <unicode/uloc.h>
#include <xkbcommon/xkbregistry.h>

#include <map>

namespace platform::native {

namespace {

std::string key(std::string_view layout, std::string_view variant) {
  std::string name(layout);
  if (!variant.empty()) name += "(" + std::string(variant) + ")";
  return name;
}

// "deu" -> "de": the registry gives ISO 639-2 codes; a locale identifier
// takes the two-letter code where the language has one.
std::string languageCode(const char* iso639) {
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_canonicalize(iso639, canonical, sizeof canonical, &status);
  return U_SUCCESS(status) && canonical[0] ? std::string(canonical) : std::string(iso639);
}

std::string localeOf(rxkb_layout* layout) {
  rxkb_iso639_code* language = rxkb_layout_get_iso639_first(layout);
  if (!language) return {};
  std::string locale = languageCode(rxkb_iso639_code_get_code(language));
  if (rxkb_iso3166_code* country = rxkb_layout_get_iso3166_first(layout)) {
    locale += "_" + std::string(rxkb_iso3166_code_get_code(country));
  }
  return locale;
}

using Locales = std::map<std::string, std::string, std::less<>>;

Locales readRegistry() {
  Locales locales;
  rxkb_context* context = rxkb_context_new(RXKB_CONTEXT_NO_FLAGS);
  if (!context) return locales;
  if (rxkb_context_parse_default_ruleset(context)) {
    for (rxkb_layout* layout = rxkb_layout_first(context); layout; layout = rxkb_layout_next(layout)) {
      const char* variant = rxkb_layout_get_variant(layout);
      locales.emplace(key(rxkb_layout_get_name(layout), variant ? variant : ""), localeOf(layout));
    }
  }
  rxkb_context_unref(context);
  return locales;
}

}  // namespace

std::string localeForLayout(std::string_view layout, std::string_view variant) {
  static const Locales locales = readRegistry();
  auto found = locales.find(key(layout, variant));
  if (found == locales.end() && !variant.empty()) found = locales.find(layout);
  return found == locales.end() ? std::string() : found->second;
}

}  // namespace platform::native
