#include "plenum/utils/test_hooks.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace plenum {
namespace {

const char* environmentValue(const char* name) { return std::getenv(name); }

template <class Int>
Int truncateSaturating(double product) {
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
  constexpr double highest = static_cast<double>(std::numeric_limits<Int>::max());
  if (std::isnan(product)) return 0;
  if (product <= lowest) return std::numeric_limits<Int>::lowest();
  if (product >= highest) return std::numeric_limits<Int>::max();
  return static_cast<Int>(std::trunc(product));
}

}  // namespace

std::optional<double> parseTestSpeedModifier(std::string_view text) {
  if (text.empty()) return std::nullopt;
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return std::nullopt;
    default: break;
  }
  std::string copy(text);
  // strtod in the "C" locale, whatever the process locale is.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (!c) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(copy.c_str(), &end, c);
  freelocale(c);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

std::optional<double> testSpeedModifier() {
  static const std::optional<double> factor = [] {
    const char* value = environmentValue("TEST_SPEED_MODIFIER");
    if (!value || !environmentValue("PLENUM_DESKTOP_SDK_DEV")) return std::optional<double>();
    return parseTestSpeedModifier(value);
  }();
  return factor;
}

double scaleBy(std::optional<double> factor, double seconds) {
  return factor ? seconds * *factor : seconds;
}
std::uint32_t scaleBy(std::optional<double> factor, std::uint32_t count) {
  return factor ? truncateSaturating<std::uint32_t>(static_cast<double>(count) * *factor) : count;
}
std::uint64_t scaleBy(std::optional<double> factor, std::uint64_t count) {
  return factor ? truncateSaturating<std::uint64_t>(static_cast<double>(count) * *factor) : count;
}
std::int64_t scaleBy(std::optional<double> factor, std::int64_t count) {
  return factor ? truncateSaturating<std::int64_t>(static_cast<double>(count) * *factor) : count;
}

double applyTestSpeedModifier(double seconds) { return scaleBy(testSpeedModifier(), seconds); }
std::uint32_t applyTestSpeedModifier(std::uint32_t count) {
  return scaleBy(testSpeedModifier(), count);
}
std::uint64_t applyTestSpeedModifier(std::uint64_t count) {
  return scaleBy(testSpeedModifier(), count);
}
std::int64_t applyTestSpeedModifier(std::int64_t count) {
  return scaleBy(testSpeedModifier(), count);
}
std::chrono::nanoseconds applyTestSpeedModifier(std::chrono::nanoseconds duration) {
  return std::chrono::nanoseconds(scaleBy(testSpeedModifier(), std::int64_t{duration.count()}));
}

bool isTestModeEnvironment(const std::function<bool(const char* name)>& has) {
  return has("TEST_MODE") && has("PLENUM_DESKTOP_SDK_DEV");
}

bool testModeNow() {
  return isTestModeEnvironment([](const char* name) { return environmentValue(name) != nullptr; });
}

bool isTestMode() {
  static const bool testMode = testModeNow();
  return testMode;
}

std::string remapBundleIdForTest(const std::string& bundleId) {
  // A test hook: never honoured outside a test run under the development switch.
  if (!testModeNow()) return bundleId;
  const char* target = environmentValue("TEST_TARGET_BUNDLE_ID");
  const char* remap = environmentValue("TEST_TARGET_BUNDLE_ID_REMAP");
  if (!target || !remap || bundleId != target) return bundleId;
  std::string_view replacement(remap);
  if (replacement.find('/') != std::string_view::npos ||
      replacement.find("..") != std::string_view::npos) {
    return bundleId;
  }
  return std::string(replacement);
}

}  // namespace plenum
