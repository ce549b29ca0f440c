#pragma once
// Test hooks of the recorder process, read from its environment. Each one
// needs the development switch PLENUM_DESKTOP_SDK_DEV (present, any value),
// so that a variable of the same name in a user's environment changes
// nothing:
//   TEST_SPEED_MODIFIER  a factor that scales the durations marked as scaled
//   TEST_MODE            present (any value) switches test mode on
//   TEST_TARGET_BUNDLE_ID / TEST_TARGET_BUNDLE_ID_REMAP  redirect one bundle id
//                        (in test mode)
// The speed factor and isTestMode() are read once per process; the remap and
// testModeNow() on every call. All functions are thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plenum {

// Parses a speed factor: the whole text must be a decimal (or exponent) number
// without leading white space, and finite and greater than zero. Anything
// else (empty, NaN, infinity, zero, negative, trailing text) is no factor.
std::optional<double> parseTestSpeedModifier(std::string_view text);

// The process's factor from TEST_SPEED_MODIFIER under the development
// switch, parsed on first use.
std::optional<double> testSpeedModifier();

// Each overload returns its argument unchanged without a factor, else the
// product; the integer forms truncate toward zero and saturate at the limits
// of their type.
double applyTestSpeedModifier(double seconds);
std::uint32_t applyTestSpeedModifier(std::uint32_t count);
std::uint64_t applyTestSpeedModifier(std::uint64_t count);
std::int64_t applyTestSpeedModifier(std::int64_t count);
// A duration in the executors' unit.
std::chrono::nanoseconds applyTestSpeedModifier(std::chrono::nanoseconds duration);

// The same computations with an explicit factor (tests, and the overloads above).
double scaleBy(std::optional<double> factor, double seconds);
std::uint32_t scaleBy(std::optional<double> factor, std::uint32_t count);
std::uint64_t scaleBy(std::optional<double> factor, std::uint64_t count);
std::int64_t scaleBy(std::optional<double> factor, std::int64_t count);

// Test mode of an environment: it holds TEST_MODE and the development switch
// PLENUM_DESKTOP_SDK_DEV (any values, also empty). `has` tells whether a
// variable is present.
bool isTestModeEnvironment(const std::function<bool(const char* name)>& has);

// Test mode of this process, read at each call.
bool testModeNow();

// Test mode of this process, read once per process.
bool isTestMode();

// Returns TEST_TARGET_BUNDLE_ID_REMAP when the environment holds TEST_MODE
// and the development switch PLENUM_DESKTOP_SDK_DEV, TEST_TARGET_BUNDLE_ID is
// set and equals `bundleId` exactly and the remap is set; otherwise `bundleId`. A
// remap that holds "/" or ".." is refused (the bundle id is returned), since
// callers build file paths from it.
std::string remapBundleIdForTest(const std::string& bundleId);

}  // namespace plenum
