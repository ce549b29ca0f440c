#pragma once
// Small readers of local machine state that the meeting recorders log for
// diagnosis: whether the sound output is silent, an application's installed
// version, and the windows of a process with their elements.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax_element.h"
#include "platform/screen_capture.h"

namespace platform {
class OutputVolume;
class ApplicationVersions;
}  // namespace platform

namespace plenum {

class AxToolkit;
class PlenumLogger;

// Silent (muted or at volume zero), audible, or undetermined (nullopt).
std::optional<bool> isOutputSilent(const platform::OutputVolume& output);
// Takes a reading and logs the first one and every change between silent
// and audible; an undetermined reading changes nothing. Returns the reading.
std::optional<bool> updateVolumeZeroState(const platform::OutputVolume& output, const PlenumLogger& logger,
                                          std::optional<bool>& state);

// "6.1 (512)", "6.1", the build alone, or nullopt.
std::optional<std::string> applicationVersion(const platform::ApplicationVersions& versions, std::string_view bundleId);

// The 16-byte remote token of a window: pid, 0, "coco", window number, each
// little-endian 32-bit.
std::array<std::uint8_t, 16> windowRemoteToken(std::int32_t pid, std::uint32_t windowNumber);

struct WindowInfoWithElement {
  platform::ShareableWindow info;
  // The window's accessibility element; null when it cannot be reached.
  platform::AXElement element;
};

// Every window of the process (on screen or not, on every desktop) in the
// window list's order, each with its element where one matches it.
std::vector<WindowInfoWithElement> getAllWindowInfoAcrossSpaces(AxToolkit& toolkit, std::int32_t pid);
// The elements of those windows that have one.
std::vector<platform::AXElement> getAllWindowElementsAcrossSpaces(AxToolkit& toolkit, std::int32_t pid);

}  // namespace plenum
