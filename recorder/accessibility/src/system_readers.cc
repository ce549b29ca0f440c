#include "plenum/accessibility/system_readers.h"

#include "platform/accessibility.h"
#include "platform/application_versions.h"
#include "platform/output_volume.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

std::optional<bool> isOutputSilent(const platform::OutputVolume& output) {
  auto state = output.read();
  if (!state || !state->hasDevice) return std::nullopt;
  if (state->muted == true) return true;
  if (state->volume) return *state->volume <= 0.0;
  if (state->channelVolumes.empty()) return std::nullopt;
  for (double v : state->channelVolumes) {
    if (v > 0.0) return false;
  }
  return true;
}

std::optional<bool> updateVolumeZeroState(const platform::OutputVolume& output, const PlenumLogger& logger,
                                          std::optional<bool>& state) {
  auto reading = isOutputSilent(output);
  if (!reading) return reading;
  if (!state) {
    logger.info(std::string("System output volume is ") + (*reading ? "0" : "not 0"));
  } else if (*state != *reading) {
    logger.info(std::string("System output volume transitioned ") + (*reading ? "to 0" : "from 0"));
  }
  state = reading;
  return reading;
}

std::optional<std::string> applicationVersion(const platform::ApplicationVersions& versions, std::string_view bundleId) {
  auto version = versions.version(bundleId);
  if (!version) return std::nullopt;
  if (!version->shortVersion) return version->build;
  if (version->build && *version->build != *version->shortVersion) {
    return *version->shortVersion + " (" + *version->build + ")";
  }
  return version->shortVersion;
}

std::array<std::uint8_t, 16> windowRemoteToken(std::int32_t pid, std::uint32_t windowNumber) {
  std::array<std::uint8_t, 16> token{};
  auto put = [&token](std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) token[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, static_cast<std::uint32_t>(pid));
  put(4, 0);
  put(8, 0x636F636F);  // "coco"
  put(12, windowNumber);
  return token;
}

std::vector<WindowInfoWithElement> getAllWindowInfoAcrossSpaces(AxToolkit& toolkit, std::int32_t pid) {
  std::vector<WindowInfoWithElement> result;
  const auto& screens = toolkit.services().screens;
  if (!screens) return result;
  auto content = screens->shareableContent();
  if (!content.ok()) return result;
  std::vector<platform::AXElement> elements;
  if (auto windows = toolkit.services().accessibility->application(pid).attribute("AXWindows"); windows.ok()) {
    elements = windows->elements();
  }
  for (const auto& window : content->windows) {
    if (window.pid != pid) continue;
    WindowInfoWithElement entry{window, {}};
    for (const auto& element : elements) {
      auto id = element.windowId();
      if (id.ok() && *id == window.id) {
        entry.element = element;
        break;
      }
    }
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<platform::AXElement> getAllWindowElementsAcrossSpaces(AxToolkit& toolkit, std::int32_t pid) {
  std::vector<platform::AXElement> elements;
  for (auto& entry : getAllWindowInfoAcrossSpaces(toolkit, pid)) {
    if (!entry.element.isNull()) elements.push_back(std::move(entry.element));
  }
  return elements;
}

}  // namespace plenum
